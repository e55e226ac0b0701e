/*
 * Comparison, hashing and case operations on UTF-8 text, using ICU wherever a text is not plain
 * ASCII. Ill-formed UTF-8 is first repaired with repairUtf8. Composed gives the NFC form of a
 * text, borrowing the caller's bytes when they are already composed, and equal, compare, hash and
 * composed all go through it. Lowercasing uses the root locale, and folding chains NFD, removal of
 * nonspacing marks, full case folding and recomposition. The trimming functions walk code points
 * inward from both ends.
 */
#include "core/foundation/Text.hpp"

#include "core/foundation/Utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ostrel::text {

namespace {

// ICU takes int32_t lengths, so a longer text throws length_error rather than being silently
// truncated.
icu::StringPiece piece(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("text too long for Unicode processing");
    }
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

// The normaliser is fetched once, in a thread-safe static initialiser. If the initialiser throws,
// C++ runs it again on the next call.
const icu::Normalizer2& nfc() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || normalizer == nullptr) {
            throw std::runtime_error(std::string("Unicode normalisation data unavailable: ") +
                                     u_errorName(status));
        }
        return normalizer;
    }();
    return *instance;
}

// The composed form of a text, borrowing the original bytes when they are already composed.
class Composed {
public:
    // There are three outcomes. ASCII input is viewed as is. Valid input that is already NFC is
    // viewed in place, either the caller's bytes or the repaired copy. Anything else is normalised
    // into storage_. Because view_ may point at the caller's text, that text must outlive this
    // object.
    explicit Composed(std::string_view text) {
        if (isAscii(text)) {
            view_ = text;
            return;
        }
        if (!isValidUtf8(text)) {
            storage_ = repairUtf8(text);
            text = storage_;
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::StringPiece bytes = piece(text);
        // This check lets already-composed text skip the allocation that normalisation needs.
        if (nfc().isNormalizedUTF8(bytes, status) && U_SUCCESS(status)) {
            view_ = text;
            return;
        }
        std::string result;
        icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
        status = U_ZERO_ERROR;
        nfc().normalizeUTF8(0, bytes, sink, nullptr, status);
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("Unicode normalisation failed: ") + u_errorName(status));
        }
        storage_ = std::move(result);
        view_ = storage_;
    }

    // Copying is deleted because view_ may point into storage_, and a copy's view would still
    // point at the original's buffer.
    Composed(const Composed&) = delete;
    Composed& operator=(const Composed&) = delete;

    std::string_view view() const { return view_; }
    // Moves storage_ out only when view_ points into it. For input like "abc", view_ borrows the
    // caller's bytes, so those bytes are copied instead.
    std::string take() && {
        return storage_.data() == view_.data() ? std::move(storage_) : std::string(view_);
    }

private:
    std::string storage_;
    std::string_view view_;
};

} // namespace

// memcpy reads each 8-byte word without alignment or aliasing trouble. For "héllo", the byte 0xC3
// of "é" has its high bit set, so the function returns false.
bool isAscii(std::string_view text) noexcept {
    // Eight bytes at a time: any high bit means a byte beyond ASCII.
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p) {
        if ((static_cast<unsigned char>(*p) & 0x80) != 0) {
            return false;
        }
    }
    return true;
}

bool equal(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // ASCII is already NFC, so two ASCII texts that differ byte for byte cannot be equivalent.
    // Mixed cases such as "é" against "e" followed by U+0301 fall through to normalisation.
    if (isAscii(a) && isAscii(b)) {
        return false;
    }
    const Composed left(a);
    const Composed right(b);
    return left.view() == right.view();
}

std::weak_ordering compare(std::string_view a, std::string_view b) {
    if (a == b) {
        return std::weak_ordering::equivalent;
    }
    if (isAscii(a) && isAscii(b)) {
        return a <=> b;
    }
    // UTF-8 byte order is scalar order. string_view compares chars, which may be signed, so
    // compare as unsigned bytes.
    const Composed left(a);
    const Composed right(b);
    const std::string_view l = left.view();
    const std::string_view r = right.view();
    // memcmp compares unsigned bytes, so a lead byte of 0x80 or above sorts after all ASCII. When
    // one text is a prefix of the other, the shorter one sorts first.
    const int order = std::memcmp(l.data(), r.data(), std::min(l.size(), r.size()));
    if (order != 0) {
        return order < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return l.size() <=> r.size();
}

std::size_t hash(std::string_view text) {
    const Composed composed(text);
    // Hashing the NFC view means precomposed "é" and "e" followed by U+0301 give the same hash.
    return std::hash<std::string_view>{}(composed.view());
}

std::string composed(std::string_view text) {
    return Composed(text).take();
}

std::string lowercased(std::string_view text) {
    // For ASCII, full lowercasing only moves A–Z down to a–z.
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    std::string repaired;
    if (!isValidUtf8(text)) {
        repaired = repairUtf8(text);
        text = repaired;
    }
    std::string result;
    // The capacity is only a hint, since some lowercase mappings need more bytes than the input.
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish or Lithuanian special cases, whatever the user's language.
    icu::CaseMap::utf8ToLower("", 0, piece(text), sink, nullptr, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Unicode case mapping failed: ") + u_errorName(status));
    }
    return result;
}

std::string folded(std::string_view text) {
    // ASCII has no marks, and its case folding is plain lowercasing.
    if (isAscii(text)) {
        return lowercased(text);
    }
    std::string repaired;
    if (!isValidUtf8(text)) {
        repaired = repairUtf8(text);
        text = repaired;
    }
    UErrorCode status = U_ZERO_ERROR;
    // NFD splits "É" into "E" followed by U+0301, so the accent becomes a separate code point that
    // can be dropped.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) {
        throw std::runtime_error(std::string("Unicode normalisation data unavailable: ") + u_errorName(status));
    }
    std::string decomposed;
    {
        icu::StringByteSink<std::string> sink(&decomposed, static_cast<int32_t>(text.size()));
        nfd->normalizeUTF8(0, piece(text), sink, nullptr, status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Unicode normalisation failed: ") + u_errorName(status));
    }
    std::string bare;
    bare.reserve(decomposed.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(decomposed.data());
    const auto length = static_cast<int32_t>(decomposed.size());
    // Each code point is copied as its original bytes. Only general category Mn is skipped, so
    // spacing (Mc) and enclosing (Me) marks stay. For example, "Écran" becomes "Ecran".
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && u_charType(c) == U_NON_SPACING_MARK) {
            continue;
        }
        bare.append(decomposed, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    }
    std::string caseless;
    {
        icu::StringByteSink<std::string> sink(&caseless, static_cast<int32_t>(bare.size()));
        // Full folding may lengthen the text; for example, "ß" becomes "ss".
        icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece(bare), sink, nullptr, status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Unicode case folding failed: ") + u_errorName(status));
    }
    // Recomposing undoes the rest of the NFD step. For example, Hangul syllables, which NFD split
    // into jamo, are joined again.
    return composed(caseless);
}

namespace {

// The text without the characters that `trims` picks at either end. Bytes that are not UTF-8 are
// never trimmed.
template <class Trims>
std::string trimmedOf(std::string_view text, Trims trims) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    // The forward scan stops at the first character that is not trimmed, or at bytes that do not
    // decode (c < 0).
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !trims(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    // The backward scan never passes begin, so a text made only of trimmed characters yields "".
    // For example, "  a\t" with blanks trimmed gives begin 2 and end 3, which is "a".
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !trims(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

} // namespace

std::string trimmed(std::string_view text) {
    // White_Space includes line breaks such as U+000A and U+2028, so these are trimmed too.
    return trimmedOf(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

bool isBlank(char32_t c) {
    // Tab is a control character (Cc), not Zs, so it is tested separately. Zs covers U+0020,
    // U+00A0 and U+3000, but no line break.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string trimmedOfBlanks(std::string_view text) {
    return trimmedOf(text, [](UChar32 c) { return isBlank(static_cast<char32_t>(c)); });
}

} // namespace ostrel::text
