// Profile files of any bytes:
//  - reading is total, and a file read and written back unchanged keeps every byte;
//  - a read through the file on disk (getPrivateProfileString) answers what the bytes in
//    memory answer;
//  - a value written is read back as the profile functions give it (without line breaks,
//    surrounding blanks and one pair of quotes, cut to kMaxValueBytes), both at once and after
//    the written bytes are read again, and every other key keeps its value.
//
// Input: flags, section, key, value, another section and key to watch, then the file's bytes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "profile/LocalFiles.h"
#include "profile/PrivateProfile.h"
#include "profile/ProfileFile.h"
#include "support/TempFolder.h"
#include "text/Text.h"

namespace {

using fl::ProfileFile;

std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// What reading gives for a value written as value.
std::string readBack(std::string_view written) {
    std::string_view value = trimBlanks(written);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    if (value.size() <= ProfileFile::kMaxValueBytes) return std::string(value);
    size_t end = 0;
    while (end < value.size()) {
        const size_t length = fl::isGbkLeadByte(static_cast<unsigned char>(value[end])) ? 2 : 1;
        if (end + length > ProfileFile::kMaxValueBytes) break;
        end += length;
    }
    return std::string(value.substr(0, std::min(end, value.size())));
}

// Names the file format can hold: "key=value" splits at the first "=", a line that starts
// with "[" and has a "]" is a header, and the "]" closing a header must not be taken as the
// trail byte of a lead byte at the end of the name.
bool isWritableKey(std::string_view key) {
    return key.find('=') == std::string_view::npos && key.find('[') == std::string_view::npos;
}
bool isWritableSection(std::string_view section) {
    size_t i = 0;
    while (i < section.size())
        i += fl::isGbkLeadByte(static_cast<unsigned char>(section[i])) ? 2 : 1;
    return i == section.size();
}

std::string scratchFile() {
    static const fl::test::TempFolder folder;
    return folder / "profile.ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fl::fuzz::FuzzInput in(data, size);
    const bool longValue = in.flag();
    const std::string section = in.piece(12);
    const std::string key = in.piece(12);
    std::string value = in.piece(16);
    const std::string otherSection = in.piece(12);
    const std::string otherKey = in.piece(12);
    const std::string bytes = in.rest();
    if (longValue) {
        while (!value.empty() && value.size() <= ProfileFile::kMaxValueBytes) value += value;
    }

    const ProfileFile original = ProfileFile::parse("unused.ini", bytes);
    FUZZ_CHECK(original.bytes() == bytes);
    const std::optional<std::string> found = original.find(section, key);
    FUZZ_CHECK(!found || found->size() <= ProfileFile::kMaxValueBytes);
    FUZZ_CHECK(original.getString(section, key, "-") == found.value_or("-"));

    const std::string path = scratchFile();
    FUZZ_CHECK(fl::writeWholeFile(path, bytes));
    FUZZ_CHECK(fl::getPrivateProfileString(section, key, "-", path) == found.value_or("-"));

    ProfileFile changed = ProfileFile::parse("unused.ini", bytes);
    changed.setString(section, key, value);
    // Line breaks are dropped from names and values when written.
    const std::string cleanSection = withoutLineBreaks(section);
    const std::string cleanKey = withoutLineBreaks(key);
    const std::string expected = readBack(withoutLineBreaks(value));
    const ProfileFile reread = ProfileFile::parse("unused.ini", changed.bytes());
    FUZZ_CHECK(reread.bytes() == changed.bytes());
    if (isWritableSection(cleanSection) && isWritableKey(cleanKey)) {
        FUZZ_CHECK(changed.find(cleanSection, cleanKey) == expected);
        FUZZ_CHECK(reread.find(cleanSection, cleanKey) == expected);
        const bool sameKey =
            fl::asciiLower(trimBlanks(cleanSection)) == fl::asciiLower(trimBlanks(otherSection)) &&
            fl::asciiLower(trimBlanks(cleanKey)) == fl::asciiLower(trimBlanks(otherKey));
        if (!sameKey) {
            FUZZ_CHECK(reread.find(otherSection, otherKey) ==
                       original.find(otherSection, otherKey));
        }
    }
    return 0;
}
