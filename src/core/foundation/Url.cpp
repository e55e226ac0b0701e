/*
 * Parses URL references. uriparser checks the syntax and reports which components exist. Component
 * boundaries are then found as indexes into the URL's own copy of the text. Accessors slice that
 * text, textWithout splices ranges out of it, and replacingPath builds new text and parses it
 * again to confirm the result. Free functions percent-encode and percent-decode bytes and convert
 * between absolute paths and file URLs.
 */
#include "core/foundation/Url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <uriparser/Uri.h>

namespace ostrel {

namespace {

// Only the existence of these parts is taken from uriparser; their positions are found later in
// parse.
struct Syntax {
    bool hasScheme = false;
    bool hasAuthority = false;
};

// uriparser validates and tells which components exist; where they start and end is then found in
// the text itself, which RFC 3986's delimiters make exact once the text is known to be valid (and
// uriparser's ranges for empty components point outside the text).
std::optional<Syntax> check(std::string_view text) {
    UriUriA uri;
    const char* errorPosition = nullptr;
    // The explicit end pointer means the text need not be NUL-terminated.
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) != URI_SUCCESS) {
        return std::nullopt;
    }
    const Syntax syntax{uri.scheme.first != nullptr, uri.hostText.first != nullptr};
    uriFreeUriMembersA(&uri);
    return syntax;
}

// Searches within [from, to) and returns to when c is absent. For example, a host with no port
// gets hostEnd_ equal to the end of the authority.
std::size_t findIn(std::string_view text, char c, std::size_t from, std::size_t to) {
    const std::size_t found = text.substr(0, to).find(c, from);
    return found == std::string_view::npos ? to : found;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    const auto syntax = check(text);
    if (!syntax) {
        return std::nullopt;
    }
    Url url;
    // The text is copied first, so that every index refers to the Url's own text_.
    url.text_ = std::string(text);
    const std::string_view t = url.text_;
    const std::size_t size = t.size();

    std::size_t hierStart = 0;
    if (syntax->hasScheme) {
        url.schemeEnd_ = t.find(':');
        hierStart = url.schemeEnd_ + 1;
    }
    url.pathStart_ = hierStart;
    if (syntax->hasAuthority) {
        url.authorityStart_ = hierStart + 2; // after "//"
        // The authority ends at the first "/", "?" or "#", which is 16 in the example. The "@" is
        // searched for only inside the authority, giving hostStart_ 10, so an "@" in the path or
        // query is ignored.
        const std::size_t authorityEnd = std::min(t.find_first_of("/?#", url.authorityStart_), size);
        const std::string_view authority = t.substr(0, authorityEnd);
        const std::size_t at = authority.find('@', url.authorityStart_);
        url.hostStart_ = at == std::string_view::npos ? url.authorityStart_ : at + 1;
        // A bracketed IP literal ends after its "]", so colons inside it, as in "[::1]:80", are
        // not taken for the port delimiter.
        if (url.hostStart_ < authorityEnd && t[url.hostStart_] == '[') {
            url.hostEnd_ = findIn(t, ']', url.hostStart_, authorityEnd) + 1;
        } else {
            url.hostEnd_ = findIn(t, ':', url.hostStart_, authorityEnd);
        }
        // In the example, hostEnd_ is 11 at ":", so the port starts at 12 and runs to pathStart_
        // 16.
        if (url.hostEnd_ < authorityEnd && t[url.hostEnd_] == ':') {
            url.portStart_ = url.hostEnd_ + 1;
        }
        url.pathStart_ = authorityEnd;
    }
    // In the example, the path "/p" spans 16 to 18 and queryStart_ is 19. The first "#" after the
    // path, at 20, gives fragmentStart_ 21, and a "?" after the "#" belongs to the fragment.
    url.pathEnd_ = std::min(t.find_first_of("?#", url.pathStart_), size);
    if (url.pathEnd_ < size && t[url.pathEnd_] == '?') {
        url.queryStart_ = url.pathEnd_ + 1;
    }
    const std::size_t hash = t.find('#', url.pathEnd_);
    if (hash != std::string_view::npos) {
        url.fragmentStart_ = hash + 1;
    }
    return url;
}

std::optional<std::string_view> Url::scheme() const {
    if (schemeEnd_ == npos) {
        return std::nullopt;
    }
    return view(0, schemeEnd_);
}

std::optional<std::string_view> Url::userInfo() const {
    if (!hasAuthority() || hostStart_ == authorityStart_) {
        return std::nullopt;
    }
    // hostStart_ - 1 is the index of the "@", so the user information excludes it.
    return view(authorityStart_, hostStart_ - 1);
}

std::optional<std::string_view> Url::host() const {
    if (!hasAuthority()) {
        return std::nullopt;
    }
    return view(hostStart_, hostEnd_);
}

std::optional<std::string_view> Url::port() const {
    if (portStart_ == npos) {
        return std::nullopt;
    }
    return view(portStart_, pathStart_);
}

std::optional<std::string_view> Url::query() const {
    if (queryStart_ == npos) {
        return std::nullopt;
    }
    return view(queryStart_, fragmentStart_ == npos ? text_.size() : fragmentStart_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragmentStart_ == npos) {
        return std::nullopt;
    }
    return view(fragmentStart_, text_.size());
}

std::string Url::textWithout(Omit omit) const {
    // Ranges to cut, in text order.
    std::array<std::pair<std::size_t, std::size_t>, 3> cuts{};
    std::size_t count = 0;
    if (omit.userInfo && hasAuthority() && hostStart_ > authorityStart_) {
        cuts[count++] = {authorityStart_, hostStart_};
    }
    if (omit.query && queryStart_ != npos) {
        cuts[count++] = {queryStart_ - 1, fragmentStart_ == npos ? text_.size() : fragmentStart_ - 1};
    }
    if (omit.fragment && fragmentStart_ != npos) {
        cuts[count++] = {fragmentStart_ - 1, text_.size()};
    }
    std::string result;
    result.reserve(text_.size());
    std::size_t position = 0;
    for (std::size_t i = 0; i < count; ++i) {
        result.append(text_, position, cuts[i].first - position);
        position = cuts[i].second;
    }
    result.append(text_, position, npos);
    return result;
}

std::optional<Url> Url::replacingPath(std::string_view encodedPath) const {
    std::string text = text_.substr(0, pathStart_);
    text += encodedPath;
    text.append(text_, pathEnd_, npos);
    // The spliced text is parsed again, so its boundaries are recomputed from scratch.
    auto replaced = parse(text);
    // A path can change how the rest reads ("//x" would become an authority, "x" would extend the
    // host): only a result with the same structure and exactly this path is that URL.
    if (!replaced || replaced->hasAuthority() != hasAuthority() || replaced->schemeEnd_ != schemeEnd_ ||
        replaced->pathStart_ != pathStart_ || replaced->path() != encodedPath) {
        return std::nullopt;
    }
    return replaced;
}

// "%2F" becomes "/". A "%" not followed by two hexadecimal digits, as in "%zz", is copied as is.
std::string percentDecode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// Hex digits are uppercase. For example, "a b" becomes "a%20b", and the lead byte 0xC3 becomes
// "%C3".
std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || keep.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::string fileURL(std::string_view path) {
    return "file://" + percentEncode(path, "/");
}

std::optional<std::string> localFilePath(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    // Only the URL's side is lowercased, because the constant is already lowercase.
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    const std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") {
        return std::nullopt;
    }
    return percentDecode(rest.substr(slash));
}

} // namespace ostrel
