#include "stream/XmlTree.h"

#include <expat.h>

#include <climits>

namespace fl::stream {

const std::string* XmlElement::attribute(std::string_view key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : &it->second;
}

const XmlElement* XmlElement::child(std::string_view childName) const {
    for (const auto& c : children) {
        if (c->name == childName) return c.get();
    }
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::childrenNamed(std::string_view childName) const {
    std::vector<const XmlElement*> out;
    for (const auto& c : children) {
        if (c->name == childName) out.push_back(c.get());
    }
    return out;
}

namespace {

std::string localName(const char* qualified) {
    const std::string_view s(qualified);
    const auto colon = s.rfind(':');
    return std::string(colon == std::string_view::npos ? s : s.substr(colon + 1));
}

struct Reader {
    XML_Parser parser = nullptr;
    std::unique_ptr<XmlElement> root;
    std::vector<XmlElement*> open;
    std::size_t elements = 0;
    bool failed = false;

    void stop() {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* r = static_cast<Reader*>(data);
    if (r->open.size() >= static_cast<std::size_t>(kMaxXmlDepth) ||
        ++r->elements > kMaxXmlElements || (r->open.empty() && r->root)) {
        r->stop();
        return;
    }
    auto element = std::make_unique<XmlElement>();
    element->name = localName(name);
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        element->attributes.insert_or_assign(localName(a[0]), a[1]);
    }
    XmlElement* raw = element.get();
    if (r->open.empty()) {
        r->root = std::move(element);
    } else {
        r->open.back()->children.push_back(std::move(element));
    }
    r->open.push_back(raw);
}

void onEnd(void* data, const XML_Char*) {
    auto* r = static_cast<Reader*>(data);
    if (!r->open.empty()) r->open.pop_back();
}

void onText(void* data, const XML_Char* s, int length) {
    auto* r = static_cast<Reader*>(data);
    if (r->open.empty() || length <= 0) return;
    std::string& text = r->open.back()->text;
    // Only leaf texts matter (BaseURL); a long text is not an address.
    if (text.size() + static_cast<std::size_t>(length) > 64 * 1024) {
        r->stop();
        return;
    }
    text.append(s, static_cast<std::size_t>(length));
}

}  // namespace

std::unique_ptr<XmlElement> parseXml(std::string_view text) {
    if (text.size() > INT_MAX) return nullptr;
    Reader reader;
    reader.parser = XML_ParserCreateNS(nullptr, ':');
    if (reader.parser == nullptr) return nullptr;
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(reader.parser, onText);
    const XML_Status status =
        XML_Parse(reader.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    XML_ParserFree(reader.parser);
    if (status != XML_STATUS_OK || reader.failed || !reader.root) return nullptr;
    return std::move(reader.root);
}

}  // namespace fl::stream
