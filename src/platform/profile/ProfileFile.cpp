/*
 * Keeps an INI-style profile as its original lines grouped into sections, so that bytes() writes
 * back exactly what was read plus the changes. parse splits the bytes into lines that keep their
 * own line breaks, and addLine files each under the last header, indexing headers and keys by
 * folded name. find and getString read through those indexes, setString edits or inserts a line,
 * and commit replaces the file atomically unless the loaded file could not be read. Section 0
 * holds the lines before any header and is never searched.
 */
#include "platform/profile/ProfileFile.h"

#include <utility>

#include "platform/profile/LocalFiles.h"
#include "text/Text.h"

namespace fl {
namespace {

constexpr std::string_view kNewLine = "\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Names compare after trimming blanks and asciiLower, so " Path " and "path" are one key.
std::string foldName(std::string_view name) { return asciiLower(trimBlanks(name)); }

// A line break inside a section, key or value would split one entry into several lines once
// written, so setString strips them.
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
    // A lead byte and the byte after it are skipped together, so a trail byte equal to ']' is
    // never taken; a lead byte at the very end is examined alone.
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
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    // The last ']' ends the name: "[a]b]" gives "a]b", and "[a] ; x" gives "a".
    return trimBlanks(text.substr(1, close - 1));
}

// Whole GBK characters only: a lead byte whose trail would be cut goes too.
std::string cutValue(std::string_view value) {
    // When the limit falls between a lead byte and its trail, the lead byte is dropped and the
    // result is one byte shorter than the limit.
    if (value.size() <= ProfileFile::kMaxValueBytes) return std::string(value);
    size_t end = 0;
    while (end < ProfileFile::kMaxValueBytes) {
        size_t len = isGbkLeadByte(static_cast<unsigned char>(value[end])) ? 2 : 1;
        if (end + len > ProfileFile::kMaxValueBytes) break;
        end += len;
    }
    return std::string(value.substr(0, end));
}

std::string_view unquote(std::string_view value) {
    // Matching quotes of one kind are removed once: 'x' gives x, while 'x" stays as it is.
    value = trimBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

ProfileFile::ProfileFile(std::string gbkPath) : m_path(std::move(gbkPath)) {
    // Section 0 collects the lines before the first header; it has no name and no index entry.
    m_sections.emplace_back();
}

ProfileFile ProfileFile::load(std::string gbkPath) {
    std::optional<Bytes> bytes = readWholeFile(gbkPath);
    // A missing or unreadable file parses as empty text, which leaves only section 0.
    ProfileFile file = parse(std::move(gbkPath), bytes ? std::string_view(*bytes) : "");
    // Missing is fine (a new file); present but unreadable must never be overwritten.
    if (!bytes && pathExists(file.m_path)) file.m_readable = false;
    return file;
}

ProfileFile ProfileFile::parse(std::string gbkPath, std::string_view bytes) {
    ProfileFile file(std::move(gbkPath));
    size_t start = 0;
    while (start < bytes.size()) {
        // Each line keeps its own break ("\r\n", a lone '\r' or a lone '\n'; the last line may
        // have none), so bytes() reproduces mixed endings byte for byte.
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            file.addLine(bytes.substr(start), "");
            break;
        }
        // A lone '\n' takes kNewLine from offset 1 and a lone '\r' from offset 0, each one byte;
        // "\r\n" then widens it to both, so start skips two bytes.
        std::string_view eol = kNewLine.substr(bytes[end] == '\n' ? 1 : 0, 1);
        if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') eol = kNewLine;
        file.addLine(bytes.substr(start, end - start), eol);
        start = end + eol.size();
    }
    return file;
}

void ProfileFile::addLine(std::string_view text, std::string_view eol) {
    if (std::optional<std::string_view> name = headerName(text)) {
        // newSection puts a made-up "[name]" line first; it is replaced by the line as read,
        // keeping its spacing and break.
        newSection(*name).lines.front() = Line{std::string(text), eol};
        return;
    }
    Section& section = m_sections.back();
    section.lines.push_back(Line{std::string(text), eol});
    size_t equals = text.find('=');
    // Lines without '=' stay as plain text, and keys before the first header are kept but never
    // indexed.
    if (equals == std::string_view::npos || m_sections.size() == 1) return;
    const size_t index = section.lines.size() - 1;
    // try_emplace keeps the first of duplicate keys, which find then reads, while lastKeyLine
    // still moves to the latest key line.
    section.keys.try_emplace(foldName(text.substr(0, equals)), index);
    section.lastKeyLine = index;
}

ProfileFile::Section& ProfileFile::newSection(std::string_view name) {
    // For a repeated header the index keeps the first section, so find and setString reach only
    // that one; later copies are kept just for bytes().
    m_sectionIndex.try_emplace(foldName(name), m_sections.size());
    Section& section = m_sections.emplace_back();
    section.name = std::string(name);
    section.lines.push_back(Line{"[" + std::string(name) + "]", kNewLine});
    return section;
}

std::optional<std::string> ProfileFile::find(std::string_view section, std::string_view key) const {
    auto s = m_sectionIndex.find(foldName(section));
    if (s == m_sectionIndex.end()) return std::nullopt;
    const Section& sec = m_sections[s->second];
    auto k = sec.keys.find(foldName(key));
    if (k == sec.keys.end()) return std::nullopt;
    std::string_view line = sec.lines[k->second].text;
    // The value is everything after the first '=', unquoted and then cut to kMaxValueBytes.
    return cutValue(unquote(line.substr(line.find('=') + 1)));
}

std::string ProfileFile::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    std::optional<std::string> value = find(section, key);
    // The default is cut the same way as a stored value.
    return value ? std::move(*value) : cutValue(defaultValue);
}

void ProfileFile::setString(std::string_view section, std::string_view key,
                            std::string_view value) {
    const std::string cleanSection = withoutLineBreaks(section);
    const std::string cleanKey = withoutLineBreaks(key);
    const std::string cleanValue = withoutLineBreaks(value);

    auto s = m_sectionIndex.find(foldName(cleanSection));
    Section* sec = nullptr;
    if (s != m_sectionIndex.end()) {
        sec = &m_sections[s->second];
    } else {
        // The file's last line may lack its line break; the new header needs a line of its own.
        for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it) {
            if (!it->lines.empty()) {
                if (it->lines.back().eol.empty()) it->lines.back().eol = kNewLine;
                break;
            }
        }
        sec = &newSection(cleanSection);
    }

    const std::string folded = foldName(cleanKey);
    auto k = sec->keys.find(folded);
    if (k != sec->keys.end()) {
        Line& line = sec->lines[k->second];
        std::string_view existing =
            trimBlanks(std::string_view(line.text).substr(0, line.text.find('=')));
        line.text = std::string(existing) + "=" + cleanValue;
        return;
    }
    // The new key goes right after the section's last key line, ahead of any blank or comment
    // lines that follow it.
    const size_t at = sec->lastKeyLine + 1;
    if (sec->lines[at - 1].eol.empty()) sec->lines[at - 1].eol = kNewLine;
    sec->lines.insert(sec->lines.begin() + static_cast<std::ptrdiff_t>(at),
                      Line{cleanKey + "=" + cleanValue, kNewLine});
    // Every indexed key line lies at or before lastKeyLine, so the insert shifts no indexed line
    // and the stored indexes stay valid.
    sec->keys.emplace(folded, at);
    sec->lastKeyLine = at;
}

std::vector<std::string> ProfileFile::sectionNames() const {
    std::vector<std::string> names;
    // Section 0 has no name and is left out.
    names.reserve(m_sections.size() - 1);
    for (size_t i = 1; i < m_sections.size(); ++i) names.push_back(m_sections[i].name);
    return names;
}

std::string ProfileFile::bytes() const {
    size_t size = 0;
    for (const Section& section : m_sections) {
        for (const Line& line : section.lines) size += line.text.size() + line.eol.size();
    }
    std::string out;
    out.reserve(size);
    for (const Section& section : m_sections) {
        for (const Line& line : section.lines) {
            out += line.text;
            out += line.eol;
        }
    }
    return out;
}

bool ProfileFile::commit() const {
    // A file that exists but could not be read is never replaced, so its contents are not lost to
    // an empty profile.
    if (!m_readable) return false;
    return replaceFileAtomically(m_path, bytes());
}

}  // namespace fl
