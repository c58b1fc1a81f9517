/*
 * Tests ProviderInstaller with a small fake module as its carried bytes. Installing copies a
 * source file into a provider folder under the data home and writes a catalogue that names the
 * copy. isInstalled and openVerifiedModule accept the module only when the catalogue's Provider
 * section points at the copy and the copy's bytes equal the carried ones. The tests also cover
 * uninstalling, writing the carried module to TMPDIR, and finding the data home from the
 * environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/capture/EmbeddedProvider.h"
#include "platform/capture/ProviderInstaller.h"
#include "support/TempFolder.h"

namespace fl {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

// The literal is split so that the hex escape does not absorb the E that follows it. The explicit
// length keeps the bytes after the embedded zero.
const std::string kModule(
    "\x7f"
    "ELF fake module\0with a zero",
    27);

// A view with no copy, so the string must outlive it. kModule is a global and does.
std::span<const unsigned char> bytesOf(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Restores an environment variable at the end of a test.
class EnvironmentSetting {
  public:
    // Saves the old value, if any, then sets the variable, or unsets it when value is null. name
    // is kept as a pointer, so it must outlive the object.
    EnvironmentSetting(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was unset before is unset again.
    ~EnvironmentSetting() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ProviderInstallerTest : public ::testing::Test {
  protected:
    // Rewrites the carried bytes to download/module.so on each call, so every install gets an
    // intact source.
    std::filesystem::path source() {
        auto path = m_folder.path() / "download" / "module.so";
        writeFile(path, kModule);
        return path;
    }

    TempFolder m_folder;
    // The installer's data home is m_folder/data, so everything it writes stays inside the
    // temporary folder.
    ProviderInstaller m_installer{bytesOf(kModule), m_folder.path() / "data"};
};

TEST_F(ProviderInstallerTest, InstallsPerUserAndReportsInstalled) {
    EXPECT_FALSE(m_installer.isInstalled());
    ASSERT_TRUE(m_installer.install(source()));
    EXPECT_TRUE(m_installer.isInstalled());
    auto installed = m_folder.path() / "data/fernlatch/provider/fernlatch-capture.so";
    EXPECT_EQ(m_installer.installedModulePath(), installed);
    EXPECT_EQ(readFile(installed), kModule);
    // The catalogue holds one Provider section whose File entry is the installed copy's absolute
    // path.
    EXPECT_EQ(readFile(m_installer.cataloguePath()),
              "[Provider]\nFile=" + installed.string() + "\n");
    // Installing again over an installed module keeps it installed.
    EXPECT_TRUE(m_installer.install(source()));
    EXPECT_TRUE(m_installer.isInstalled());
}

// Each case spoils a fresh install in a separate way. Both isInstalled and openVerifiedModule must
// then reject it, with a get() of -1 meaning no module was opened.
TEST_F(ProviderInstallerTest, IsNotInstalledWhenAnyPartIsMissingOrDamaged) {
    struct Case {
        const char* what;
        void (*spoil)(const ProviderInstaller&);
    } const cases[] = {
        {"module file removed",
         [](const ProviderInstaller& i) { std::filesystem::remove(i.installedModulePath()); }},
        {"catalogue removed",
         [](const ProviderInstaller& i) { std::filesystem::remove(i.cataloguePath()); }},
        {"one byte changed",
         [](const ProviderInstaller& i) {
             std::string bytes = readFile(i.installedModulePath());
             // Flips the lowest bit of one byte, so the size is unchanged and only the content
             // check can notice.
             bytes[5] ^= 1;
             writeFile(i.installedModulePath(), bytes);
         }},
        {"truncated",
         [](const ProviderInstaller& i) {
             writeFile(i.installedModulePath(), kModule.substr(0, 10));
         }},
        {"longer",
         [](const ProviderInstaller& i) { writeFile(i.installedModulePath(), kModule + "x"); }},
        {"catalogue lists another file",
         [](const ProviderInstaller& i) {
             writeFile(i.cataloguePath(), "[Provider]\nFile=/elsewhere/fernlatch-capture.so\n");
         }},
        {"entry outside its section",
         [](const ProviderInstaller& i) {
             writeFile(i.cataloguePath(),
                       "[Other]\nFile=" + i.installedModulePath().string() + "\n");
         }},
        {"module replaced by a folder",
         [](const ProviderInstaller& i) {
             std::filesystem::remove(i.installedModulePath());
             std::filesystem::create_directory(i.installedModulePath());
         }},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        ProviderInstaller installer(bytesOf(kModule), folder.path());
        ASSERT_TRUE(installer.install(source())) << c.what;
        c.spoil(installer);
        EXPECT_FALSE(installer.isInstalled()) << c.what;
        EXPECT_EQ(installer.openVerifiedModule().get(), -1) << c.what;
    }
}

// Neither a missing file nor a folder counts as a module, and neither attempt leaves a catalogue
// behind.
TEST_F(ProviderInstallerTest, InstallFailsForAMissingSourceAndRegistersNothing) {
    EXPECT_FALSE(m_installer.install(m_folder.path() / "absent.so"));
    EXPECT_FALSE(m_installer.install(m_folder.path()));  // a folder is no module
    EXPECT_FALSE(std::filesystem::exists(m_installer.cataloguePath()));
}

// install copies whatever file it is given. isInstalled still compares the copy against the
// carried bytes, so a different file does not count as installed.
TEST_F(ProviderInstallerTest, InstallingAnotherFileIsNotInstalled) {
    auto other = m_folder.path() / "other.so";
    writeFile(other, "not the carried module");
    EXPECT_TRUE(m_installer.install(other));
    EXPECT_FALSE(m_installer.isInstalled());
}

// uninstall removes only the catalogue and keeps the module file. It succeeds again when there is
// nothing left to remove, and also for a folder that never had an install.
TEST_F(ProviderInstallerTest, UninstallRemovesTheEntryKeepsTheFileAndSucceedsTwice) {
    ASSERT_TRUE(m_installer.install(source()));
    EXPECT_TRUE(m_installer.uninstall());
    EXPECT_FALSE(m_installer.isInstalled());
    EXPECT_FALSE(std::filesystem::exists(m_installer.cataloguePath()));
    EXPECT_EQ(readFile(m_installer.installedModulePath()), kModule);
    EXPECT_TRUE(m_installer.uninstall());
    EXPECT_TRUE(ProviderInstaller(bytesOf(kModule), m_folder.path() / "never").uninstall());
}

// A symlink to a victim file is planted under the provider's file name. Writing must replace the
// link with a regular file and leave the victim's content untouched.
TEST_F(ProviderInstallerTest, WritesTheCarriedModuleToTheTemporaryFolder) {
    EnvironmentSetting tmp("TMPDIR", m_folder.path().c_str());
    // A link planted under the provider's name is replaced, never written through.
    auto victim = m_folder.path() / "victim";
    writeFile(victim, "keep");
    std::filesystem::create_symlink(victim, m_folder.path() / kProviderFileName);
    auto written = m_installer.writeCarriedModuleToTemp();
    EXPECT_EQ(written, m_folder.path() / kProviderFileName);
    EXPECT_EQ(readFile(written), kModule);
    EXPECT_FALSE(std::filesystem::is_symlink(written));
    EXPECT_EQ(readFile(victim), "keep");
    // The start routine's path: write to the temporary folder, then install from there.
    EXPECT_TRUE(m_installer.install(written));
    EXPECT_TRUE(m_installer.isInstalled());
}

// XDG_DATA_HOME is used only when it is absolute. Relative, empty or unset values all fall back to
// HOME/.local/share.
TEST(ProviderDataHome, FollowsXdgDataHomeWhenAbsoluteElseHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    } const cases[] = {
        {"/x/data", "/home/u", "/x/data"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
    };
    for (const auto& c : cases) {
        // Both settings are restored at the end of each iteration, so the cases do not leak into
        // each other.
        EnvironmentSetting xdg("XDG_DATA_HOME", c.xdg);
        EnvironmentSetting home("HOME", c.home);
        EXPECT_EQ(ProviderInstaller::userDataHome(), c.expected) << (c.xdg ? c.xdg : "unset");
    }
    EnvironmentSetting xdg("XDG_DATA_HOME", "/x/data");
    // A default-constructed installer builds its provider folder under userDataHome().
    EXPECT_EQ(ProviderInstaller().providerFolder(), "/x/data/fernlatch/provider");
}

// The carried bytes must equal the built module file byte for byte, and that file must carry the
// provider's file name.
TEST(EmbeddedProvider, IsTheBuiltModuleUnderTheProvidersName) {
    std::filesystem::path built = FL_PROVIDER_MODULE_FILE;
    EXPECT_EQ(built.filename(), kProviderFileName);
    std::string bytes = readFile(built);
    auto carried = embeddedProviderModule();
    ASSERT_EQ(carried.size(), bytes.size());
    EXPECT_TRUE(std::equal(carried.begin(), carried.end(),
                           reinterpret_cast<const unsigned char*>(bytes.data())));
}

}  // namespace
}  // namespace fl
