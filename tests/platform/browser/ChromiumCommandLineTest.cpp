/*
 * Checks the functions that build the browser's command line and its environment, each against a
 * small table of cases run under SCOPED_TRACE so that a failure names its case. The options are
 * given in order as executable, profile folder, proxy port, a root flag and a trusted key hash.
 * The tests pin which flags each option adds, and that the arguments start with the executable and
 * end with about:blank.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/browser/ChromiumCommandLine.h"

namespace fl {
namespace {

bool has(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

TEST(ChromiumCommandLine, SandboxAndProxyFollowTheOptions) {
    struct Case {
        bool root;
        std::uint16_t port;
        bool noSandbox;
        const char* proxy;
    };
    // Port 0 means no proxy, and 65535 checks the top of the port range; only the root flag adds
    // --no-sandbox.
    const std::array<Case, 4> cases{{
        {false, 0, false, nullptr},
        {true, 0, true, nullptr},
        {false, 8123, false, "--proxy-server=http://127.0.0.1:8123"},
        {true, 65535, true, "--proxy-server=http://127.0.0.1:65535"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "root=" << c.root << " port=" << c.port);
        auto args = chromiumArguments({"/bin/browser", "/tmp/p", c.port, c.root, ""});
        EXPECT_EQ(args.front(), "/bin/browser");
        EXPECT_EQ(args.back(), "about:blank");
        EXPECT_TRUE(has(args, "--user-data-dir=/tmp/p"));
        EXPECT_TRUE(has(args, "--remote-debugging-pipe"));
        EXPECT_TRUE(has(args, "--headless"));
        EXPECT_TRUE(has(args, "--disable-background-networking"));
        EXPECT_EQ(has(args, "--no-sandbox"), c.noSandbox);
        EXPECT_EQ(has(args, "--proxy-bypass-list=<-loopback>"), c.proxy != nullptr);
        if (c.proxy) {
            EXPECT_TRUE(has(args, c.proxy));
        }
        // A port gives exactly two arguments starting with --proxy, the server and the bypass
        // list, and no port gives none, so no other proxy flag can slip in.
        EXPECT_EQ(std::count_if(args.begin(), args.end(),
                                [](const std::string& a) { return a.rfind("--proxy", 0) == 0; }),
                  c.proxy ? 2 : 0);
    }
}

TEST(ChromiumCommandLine, TrustedKeyHashBecomesTheOnlyCertificateException) {
    struct Case {
        const char* hash;
        const char* flag;
    };
    // An empty hash adds nothing; a nonempty one appears unchanged inside the single flag.
    const std::array<Case, 2> cases{{
        {"", nullptr},
        {"fPNvn+mrUxFB6dNKj1ulymxeZVxzqYHErcO9HtQtyY8=",
         "--ignore-certificate-errors-spki-list=fPNvn+mrUxFB6dNKj1ulymxeZVxzqYHErcO9HtQtyY8="},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hash);
        auto args = chromiumArguments({"/bin/browser", "/tmp/p", 0, false, c.hash});
        EXPECT_EQ(args.back(), "about:blank");
        // Counting every argument that mentions certificate catches any other certificate flag, so
        // the trusted hash stays the only exception.
        EXPECT_EQ(std::count_if(args.begin(), args.end(),
                                [](const std::string& a) {
                                    return a.find("certificate") != std::string::npos;
                                }),
                  c.flag ? 1 : 0);
        if (c.flag) {
            EXPECT_TRUE(has(args, c.flag));
        }
    }
}

TEST(ChromiumCommandLine, EnvironmentIsTheParentsWithTheGivenTempDir) {
    struct Case {
        const char* name;
        std::vector<const char*> parent;
        std::vector<std::string> expected;
    };
    // The expected lists fix the order: other variables keep their places and TMPDIR always comes
    // last, even when it replaced an earlier entry. Names that merely contain TMPDIR are kept.
    const std::array<Case, 4> cases{{
        {"replaced",
         {"HOME=/h", "TMPDIR=/very/long", "LANG=C"},
         {"HOME=/h", "LANG=C", "TMPDIR=/tmp/t"}},
        {"added", {"HOME=/h"}, {"HOME=/h", "TMPDIR=/tmp/t"}},
        {"look-alike kept",
         {"TMPDIR_OLD=/x", "XTMPDIR=/y"},
         {"TMPDIR_OLD=/x", "XTMPDIR=/y", "TMPDIR=/tmp/t"}},
        {"empty parent", {}, {"TMPDIR=/tmp/t"}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent list must end in a null pointer, like the process environment array it
        // imitates.
        std::vector<const char*> parent = c.parent;
        parent.push_back(nullptr);
        EXPECT_EQ(chromiumEnvironment(parent.data(), "/tmp/t"), c.expected);
    }
}

}  // namespace
}  // namespace fl
