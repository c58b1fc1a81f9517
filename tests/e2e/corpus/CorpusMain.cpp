// The corpus runs the whole program over real pages, the hidden browser among them.

#include "support/IsolatedWindowTests.h"

int main(int argc, char** argv) {
    // Each case has its own watchdog; this bounds a whole run of the table.
    return fl::test::runIsolatedWindowTests(argc, argv, std::chrono::seconds(3600));
}
