#pragma once

// A small element tree read with expat, for the manifests: names without their namespace
// prefix, attributes, children, and the text of leaf elements (BaseURL). Bounded in depth and
// size, so a hostile document gives an error, never a deep recursion or an unbounded tree.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::stream {

struct XmlElement {
    std::string name;  // local name: "mpd:Period" and "Period" are both "Period"
    std::map<std::string, std::string, std::less<>> attributes;
    std::vector<std::unique_ptr<XmlElement>> children;
    std::string text;

    const std::string* attribute(std::string_view key) const;
    const XmlElement* child(std::string_view childName) const;
    std::vector<const XmlElement*> childrenNamed(std::string_view childName) const;
};

inline constexpr int kMaxXmlDepth = 32;
inline constexpr std::size_t kMaxXmlElements = 200000;

// The root element, or nullopt when the text is not well-formed or passes the bounds.
std::unique_ptr<XmlElement> parseXml(std::string_view text);

}  // namespace fl::stream
