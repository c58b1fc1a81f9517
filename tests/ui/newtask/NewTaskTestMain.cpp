// Window tests on the offscreen platform; some start the hidden browser.

#include "support/IsolatedWindowTests.h"

int main(int argc, char** argv) {
    // Every wait is bounded; this ends the binary should one still hang.
    return fl::test::runIsolatedWindowTests(argc, argv, std::chrono::seconds(240));
}
