/*
 * Holds a profile's bytes in one string and describes them as small Line records grouped into
 * sections. load or parse fills m_text, parseText splits it at line breaks, and addParsedLine
 * files each line under the latest header, indexing headers by folded name. Reads reach the
 * section through that index and scan its lines for the key. setString never edits bytes in place:
 * it appends new text to m_text and points a Line at it. writeTo then emits every line in order,
 * each with its own break.
 */
#include "profile/ProfileFile.h"

#include <utility>

#include "profile/AtomicFile.h"
#include "profile/LocalFiles.h"
#include "text/Text.h"

namespace fl {
namespace {

// Indexed by Line::eol: 0 marks a last line without a break, 1 is CR LF, 2 LF and 3 CR, the values
// parseText assigns.
constexpr std::string_view kLineBreaks[] = {"", "\r\n", "\n", "\r"};
constexpr uint8_t kCrLf = 1;
// Room for a header and the keys of a saved task without growing.
constexpr size_t kLinesOfNewSection = 10;

// Offsets are 32-bit; a larger file cannot be a profile anyone wrote.
constexpr size_t kMaxFileBytes = UINT32_MAX / 2;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string foldName(std::string_view name) { return asciiLower(trimBlanks(name)); }

std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

// Position of the last ']' that is a character of its own (not the trail byte of a GBK
// character), or npos.
size_t lastClosingBracket(std::string_view text) {
    size_t found = std::string_view::npos;
    // A lead byte with a byte after it skips both, so a ']' in trail position is never taken; a
    // lead byte at the very end is checked alone.
    for (size_t i = 0; i < text.size();) {
        if (isGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (text[i] == ']') found = i;
        ++i;
    }
    return found;
}

// The section name when the line is a header.
std::optional<std::string_view> headerName(std::string_view line) {
    std::string_view text = trimBlanks(line);
    if (text.empty() || text.front() != '[') return std::nullopt;
    size_t close = lastClosingBracket(text);
    if (close == std::string_view::npos) return std::nullopt;
    // The name runs to the last ']' with blanks trimmed: "[ a]b ] x" gives "a]b", "[]" gives an
    // empty name, and a line without ']' is no header.
    return trimBlanks(text.substr(1, close - 1));
}

// Whole GBK characters only: a lead byte whose trail would be cut goes too.
std::string cutValue(std::string_view value) {
    if (value.size() <= ProfileFile::kMaxValueBytes) return std::string(value);
    // Example: when the byte at 10238 is a lead byte, its pair would end at 10240, past the limit,
    // so 10238 bytes come back.
    size_t end = 0;
    while (end < ProfileFile::kMaxValueBytes) {
        size_t len = isGbkLeadByte(static_cast<unsigned char>(value[end])) ? 2 : 1;
        if (end + len > ProfileFile::kMaxValueBytes) break;
        end += len;
    }
    return std::string(value.substr(0, end));
}

std::string_view unquote(std::string_view value) {
    value = trimBlanks(value);
    // Only a matching pair goes: 'x' gives x, while "x' or a lone quote stays as it is; blanks
    // inside the quotes are kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string verbatimValue(std::string_view text) {
    // When unquote changes nothing, reading returns text itself. Otherwise the added quotes leave
    // no outer blanks, so reading strips just those quotes and gives text back.
    if (unquote(text) == text) return std::string(text);
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append("\"").append(text).append("\"");
    return quoted;
}

ProfileFile::ProfileFile(std::string gbkPath) : m_path(std::move(gbkPath)) {
    // Section 0 collects lines before the first header and always exists, so m_sections.back() and
    // size() - 1 in sectionNames stay valid.
    m_sections.emplace_back();
}

ProfileFile ProfileFile::load(std::string gbkPath) {
    std::optional<Bytes> bytes = readWholeFile(gbkPath);
    // An oversized file falls through to the pathExists check below and is marked unreadable, like
    // one that failed to read.
    if (bytes && bytes->size() > kMaxFileBytes) bytes.reset();
    ProfileFile file(std::move(gbkPath));
    if (bytes) {
        file.m_text = std::move(*bytes);
        file.parseText();
    } else if (pathExists(file.m_path)) {
        // Missing is fine (a new file); present but unreadable must never be overwritten.
        file.m_readable = false;
    }
    return file;
}

ProfileFile ProfileFile::parse(std::string gbkPath, std::string_view bytes) {
    ProfileFile file(std::move(gbkPath));
    if (bytes.size() > kMaxFileBytes) {
        file.m_readable = false;
        return file;
    }
    file.m_text = std::string(bytes);
    file.parseText();
    return file;
}

void ProfileFile::parseText() {
    const std::string_view text = m_text;
    size_t start = 0;
    while (start < text.size()) {
        Line line;
        line.offset = static_cast<uint32_t>(start);
        size_t end = text.find_first_of("\r\n", start);
        size_t next = text.size();
        if (end == std::string_view::npos) {
            end = text.size();
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            line.eol = kCrLf;
            next = end + 2;
        } else {
            line.eol = text[end] == '\n' ? 2 : 3;
            next = end + 1;
        }
        line.length = static_cast<uint32_t>(end - start);
        addParsedLine(line);
        start = next;
    }
}

std::string_view ProfileFile::lineText(const Line& line) const {
    return std::string_view(m_text).substr(line.offset, line.length);
}

ProfileFile::Line ProfileFile::appendLine(std::string_view text, uint8_t eol) {
    Line line;
    // New text only goes to the end of m_text, so the offsets of all earlier lines stay valid.
    line.offset = static_cast<uint32_t>(m_text.size());
    line.length = static_cast<uint32_t>(text.size());
    line.eol = eol;
    size_t equals = text.find('=');
    if (equals != std::string_view::npos) line.equals = static_cast<uint32_t>(equals);
    m_text.append(text);
    return line;
}

void ProfileFile::addParsedLine(Line line) {
    std::string_view text = lineText(line);
    // The header test comes first, so "[a=b]" is a section named a=b, not a key.
    if (std::optional<std::string_view> name = headerName(text)) {
        newSection(*name, line);
        return;
    }
    size_t equals = text.find('=');
    if (equals != std::string_view::npos) line.equals = static_cast<uint32_t>(equals);
    Section& section = m_sections.back();
    section.lines.push_back(line);
    // Lines before the first header belong to no section, so they are never keys.
    if (line.equals != kNoKey && m_sections.size() > 1)
        section.lastKeyLine = section.lines.size() - 1;
}

ProfileFile::Section& ProfileFile::newSection(std::string_view name, Line header) {
    // try_emplace keeps the first index for a repeated name; a later section of that name is still
    // written but never found.
    m_sectionIndex.try_emplace(foldName(name), m_sections.size());
    Section& section = m_sections.emplace_back();
    section.name = std::string(name);
    // The header is lines[0], and lastKeyLine's default of 0 points at it until a key is parsed.
    section.lines.push_back(header);
    return section;
}

size_t ProfileFile::findKey(const Section& section, const std::string& foldedKey) const {
    // Starting at 1 skips the header; a line's key is its text before the first '=', folded like
    // the name asked for.
    for (size_t i = 1; i < section.lines.size(); ++i) {
        const Line& line = section.lines[i];
        if (line.equals == kNoKey) continue;
        if (foldName(lineText(line).substr(0, line.equals)) == foldedKey) return i;
    }
    return kNotFound;
}

std::optional<std::string> ProfileFile::find(std::string_view section, std::string_view key) const {
    auto s = m_sectionIndex.find(foldName(section));
    if (s == m_sectionIndex.end()) return std::nullopt;
    const Section& sec = m_sections[s->second];
    const size_t i = findKey(sec, foldName(key));
    if (i == kNotFound) return std::nullopt;
    const Line& line = sec.lines[i];
    // The value is everything after the first '=': "a=b=c" gives "b=c".
    return cutValue(unquote(lineText(line).substr(line.equals + 1)));
}

std::string ProfileFile::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    std::optional<std::string> value = find(section, key);
    return value ? std::move(*value) : cutValue(defaultValue);
}

void ProfileFile::endLastLine() {
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it) {
        // Only section 0 can be empty, since every other section holds its header.
        if (!it->lines.empty()) {
            if (it->lines.back().eol == 0) it->lines.back().eol = kCrLf;
            return;
        }
    }
}

void ProfileFile::setString(std::string_view section, std::string_view key,
                            std::string_view value) {
    // A CR or LF left in would split the line, and the file would parse differently next time.
    const std::string cleanSection = withoutLineBreaks(section);
    const std::string cleanKey = withoutLineBreaks(key);
    const std::string cleanValue = withoutLineBreaks(value);

    size_t index = 0;
    auto s = m_sectionIndex.find(foldName(cleanSection));
    if (s != m_sectionIndex.end()) {
        index = s->second;
    } else {
        // Without a break on the last line, the appended "[section]" would join it.
        endLastLine();
        std::string header;
        header.reserve(cleanSection.size() + 2);
        header.append("[").append(cleanSection).append("]");
        newSection(cleanSection, appendLine(header, kCrLf)).lines.reserve(kLinesOfNewSection);
        index = m_sections.size() - 1;
    }

    const std::string folded = foldName(cleanKey);
    if (size_t i = findKey(m_sections[index], folded); i != kNotFound) {
        Line& line = m_sections[index].lines[i];
        // The key keeps its spelling from the file, trimmed, and the old line break: "  Name =x"
        // becomes "Name=new". The old bytes stay in m_text, unreferenced.
        std::string text(trimBlanks(lineText(line).substr(0, line.equals)));
        text.append("=").append(cleanValue);
        const uint8_t eol = line.eol;
        line = appendLine(text, eol);
        return;
    }
    std::string text;
    text.reserve(cleanKey.size() + 1 + cleanValue.size());
    text.append(cleanKey).append("=").append(cleanValue);
    Line line = appendLine(text, kCrLf);
    Section& sec = m_sections[index];
    // With lines [header, a=1, ;note] and lastKeyLine 1, the new key goes in at 2, before the
    // comment; a section without keys gets it right after the header.
    const size_t at = sec.lastKeyLine + 1;
    // The line before may be the file's last line, without a break.
    if (sec.lines[at - 1].eol == 0) sec.lines[at - 1].eol = kCrLf;
    sec.lines.insert(sec.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    sec.lastKeyLine = at;
}

std::vector<std::string> ProfileFile::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(m_sections.size() - 1);
    for (size_t i = 1; i < m_sections.size(); ++i) names.push_back(m_sections[i].name);
    return names;
}

template <typename Sink>
bool ProfileFile::writeTo(Sink& sink) const {
    for (const Section& section : m_sections) {
        for (const Line& line : section.lines) {
            // Each line's own text and break are written, so untouched lines come out byte for
            // byte.
            if (!sink(lineText(line)) || !sink(kLineBreaks[line.eol])) return false;
        }
    }
    return true;
}

std::string ProfileFile::bytes() const {
    std::string out;
    auto append = [&out](std::string_view piece) {
        out.append(piece);
        return true;
    };
    writeTo(append);
    return out;
}

bool ProfileFile::commit() const {
    // A file that existed but could not be read is never overwritten.
    if (!m_readable) return false;
    AtomicFile file(m_path);
    auto write = [&file](std::string_view piece) { return file.write(piece); };
    return writeTo(write) && file.commit();
}

}  // namespace fl
