#include "stream/Url.h"

#include <cctype>
#include <optional>

namespace fl::stream {

namespace {

struct Parts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

Parts split(std::string_view s) {
    Parts p;
    if (const auto hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = s.substr(hash + 1);
        s = s.substr(0, hash);
    }
    if (const auto q = s.find('?'); q != std::string_view::npos) {
        p.query = s.substr(q + 1);
        s = s.substr(0, q);
    }
    const auto colon = s.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(s[0]))) {
        bool schemeChars = true;
        for (std::size_t k = 0; k < colon; ++k) {
            const auto c = static_cast<unsigned char>(s[k]);
            if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') schemeChars = false;
        }
        if (schemeChars && s.substr(0, colon).find('/') == std::string_view::npos) {
            p.scheme = s.substr(0, colon);
            s = s.substr(colon + 1);
        }
    }
    if (s.starts_with("//")) {
        s.remove_prefix(2);
        const auto slash = s.find('/');
        p.authority = s.substr(0, slash);
        s = slash == std::string_view::npos ? std::string_view{} : s.substr(slash);
    }
    p.path = s;
    return p;
}

std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view{"/"} : in.substr(3);
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const auto next = in.find('/', in.front() == '/' ? 1 : 0);
            out.append(in.substr(0, next));
            in = next == std::string_view::npos ? std::string_view{} : in.substr(next);
        }
    }
    return out;
}

std::string join(const Parts& base, std::string_view path) {
    std::string out;
    if (base.authority && base.path.empty()) {
        out = "/";
    } else if (const auto slash = base.path.rfind('/'); slash != std::string_view::npos) {
        out = base.path.substr(0, slash + 1);
    }
    // Appended rather than concatenated: GCC 12 at -O3 takes "/" + std::string for an
    // overlapping copy (-Wrestrict) when it inlines this into resolveUrl.
    out += path;
    return out;
}

std::string compose(std::string_view scheme, std::optional<std::string_view> authority,
                    std::string_view path, std::optional<std::string_view> query,
                    std::optional<std::string_view> fragment) {
    std::string out(scheme);
    out += ':';
    if (authority) {
        out += "//";
        out += *authority;
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string resolveUrl(std::string_view baseText, std::string_view referenceText) {
    const Parts r = split(trimmed(referenceText));
    const Parts b = split(trimmed(baseText));
    if (r.scheme) {
        return compose(*r.scheme, r.authority, removeDotSegments(r.path), r.query, r.fragment);
    }
    const std::string_view scheme = b.scheme.value_or("");
    if (r.authority) {
        return compose(scheme, r.authority, removeDotSegments(r.path), r.query, r.fragment);
    }
    if (r.path.empty()) {
        return compose(scheme, b.authority, b.path, r.query ? r.query : b.query, r.fragment);
    }
    const std::string path =
        r.path.front() == '/' ? removeDotSegments(r.path) : removeDotSegments(join(b, r.path));
    return compose(scheme, b.authority, path, r.query, r.fragment);
}

}  // namespace fl::stream
