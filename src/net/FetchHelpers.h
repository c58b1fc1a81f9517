#pragma once

// Address and cookie helpers of fetchPage. Texts are GBK; comparisons are exact bytes and
// searches never match inside a double-byte character. textBetween is the shared one from
// text/Text.h.

#include <string>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace fl {

// Everything after the first ":", trimmed; empty without a colon.
std::string valueAfterColon(std::string_view text);

// Host name of an address in lower case, with ":port" only when keepPort. An address that
// begins with neither "http://" nor "https://" (any letter case) counts as "http://" + address.
std::string urlHost(std::string_view address, bool keepPort = false);

// The explicit port, otherwise 443 when the address begins with "https" (any case), else 80.
int urlPort(std::string_view address);

// Path with query and fragment, in the address's letter case; "/" when there is none.
std::string urlPath(std::string_view address);

// The browser identity for a request whose header text is headers: the value of the first
// line naming User-Agent (any letter case), up to its CR LF or to the end of the text when it
// is the last line, trimmed; the default identity when there is no such line or its value is
// empty.
std::string browserIdentity(std::string_view headers);

// The part of a cookie item before its first "=", trimmed (the whole item without "=").
std::string cookieName(std::string_view item);

bool hasCookieName(const std::vector<std::string>& items, std::string_view name);

// 1-based index of the first item equal to text, or -1.
int findItem(const std::vector<std::string>& items, std::string_view text);

// The pieces of text between separators, each kept at its first occurrence only, joined by
// the separator again.
std::string joinDistinct(std::string_view text, std::string_view separator);

// Merges the cookies a response set (newCookies) into the caller's cookie text: new items
// first, then the old items whose names were not set again; items whose value is "deleted"
// are dropped. Both texts lose all their spaces; cookies receives the merged text ("; "
// between items), and a copy of it is returned.
std::string mergeCookies(std::string& cookies, std::string& newCookies);

}  // namespace fl
