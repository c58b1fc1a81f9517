#pragma once

// A profile file (INI) in memory, read and changed the way the Windows profile functions read
// and change one on disk, so that a file written by either side reads the same on the other:
//
//  - Bytes are GBK; lines end in CR LF, LF or CR, and the last line may have no line break.
//  - "[name]" starts a section; "key=value" is a key of the section above it (the first "="
//    splits; lines before the first section and lines without "=" belong to no key).
//  - Section and key names match without regard to ASCII letter case and without their
//    surrounding blanks (spaces, tabs). A name that occurs twice: the first one counts.
//  - A value comes back without surrounding blanks, then without one pair of matching quotes
//    ("..." or '...') around it, cut to kMaxValueBytes bytes (never half a GBK character).
//  - setString replaces an existing key's line in place (keeping the key's spelling in the
//    file), adds a new key as "key=value" after the section's last key line (right after the
//    header when it has none), and appends a new section as "[section]" plus the key at the
//    end of the file. New lines end in CR LF; a last line without one gets one first.
//    Every other byte of the file stays as it was.
//  - CR and LF bytes in names and values are dropped when written: they would split the line.
//
// Thread: any, one object per thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fl {

// The value to write so that reading gives text back unchanged: text itself, or text inside
// double quotes when reading would strip blanks or a pair of quotes at its ends. Readers that
// follow the rules above (the Windows ones too) strip exactly the quotes added.
std::string verbatimValue(std::string_view text);

class ProfileFile {
  public:
    // The profile API reads every value through a buffer of 10,240 bytes.
    static constexpr size_t kMaxValueBytes = 10239;

    // An empty profile that commit() writes to gbkPath.
    explicit ProfileFile(std::string gbkPath);
    // The profile at gbkPath; a missing file gives an empty one. A file that exists but cannot
    // be read also reads as empty, and then commit() refuses to overwrite it.
    static ProfileFile load(std::string gbkPath);
    // The profile held in bytes (for a file read by other means).
    static ProfileFile parse(std::string gbkPath, std::string_view bytes);

    const std::string& path() const { return m_path; }
    // False when the file existed but could not be read.
    bool readable() const { return m_readable; }

    // The value, or nullopt when the section or key is missing.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    // The value, or defaultValue (also cut to kMaxValueBytes) when missing.
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue = {}) const;
    void setString(std::string_view section, std::string_view key, std::string_view value);

    // The names of all section headers in file order, without blanks, duplicates included.
    std::vector<std::string> sectionNames() const;

    // The bytes commit() writes.
    std::string bytes() const;
    // Replaces the file on disk with bytes() atomically (old or new after a crash). False,
    // changing nothing, when the folder is missing, the file was unreadable, or writing fails.
    bool commit() const;

  private:
    // Lines point into m_text, which holds the file's bytes followed by every text added since;
    // a replaced line points at its new text. Small records keep a 10,000-task file cheap.
    struct Line {
        uint32_t offset = 0;
        uint32_t length = 0;       // without the line break
        uint32_t equals = kNoKey;  // position of the first "=" in the line
        uint8_t eol = 0;           // index into kLineBreaks
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;  // the header first, except in the part before any header
        size_t lastKeyLine = 0;   // the header when there is no key
    };
    static constexpr uint32_t kNoKey = UINT32_MAX;
    static constexpr size_t kNotFound = SIZE_MAX;

    void parseText();
    std::string_view lineText(const Line& line) const;
    Line appendLine(std::string_view text, uint8_t eol);
    void addParsedLine(Line line);
    // Index of the section's first line with that key, or kNotFound.
    size_t findKey(const Section& section, const std::string& foldedKey) const;
    Section& newSection(std::string_view name, Line header);
    // Gives the file's last line a line break when it has none.
    void endLastLine();
    template <typename Sink>
    bool writeTo(Sink& sink) const;

    std::string m_path;
    bool m_readable = true;
    std::string m_text;
    std::vector<Section> m_sections;                         // [0]: lines before the first header
    std::unordered_map<std::string, size_t> m_sectionIndex;  // folded name -> first section
};

}  // namespace fl
