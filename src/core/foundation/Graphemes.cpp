/*
 * Splits UTF-8 text into user-perceived characters with ICU's character break iterator, returning
 * views into the caller's bytes, and classifies a character by the Unicode properties of its first
 * scalar. letterAndNumberRuns chains the two: it walks the clusters and glues consecutive letters
 * and numbers into words. Each thread reuses one iterator, so graphemeClusters points it at the
 * text, reads the breaks and detaches it again before returning.
 */
#include "core/foundation/Graphemes.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace ostrel {

namespace {

// Making a break iterator loads rules; each thread keeps one and only resets its text.
icu::BreakIterator& characterIterator() {
    // Created lazily the first time a thread calls this, with the root locale. If creation throws
    // runtime_error, the variable stays uninitialized and a later call tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error(std::string("no grapheme break iterator: ") + u_errorName(status));
        }
        return made;
    }();
    return *iterator;
}

// The first scalar of a character; negative for none or an ill-formed one.
UChar32 firstScalar(std::string_view character) {
    if (character.empty()) {
        return -1;
    }
    std::int32_t offset = 0;
    UChar32 first = 0;
    // U8_NEXT decodes one scalar from the start; an ill-formed sequence makes first negative, so
    // both classifiers answer false for it.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), offset,
            static_cast<std::int32_t>(character.size()), first);
    return first;
}

} // namespace

std::vector<std::string_view> graphemeClusters(std::string_view utf8) {
    std::vector<std::string_view> clusters;
    if (utf8.empty()) {
        return clusters;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot read text: ") + u_errorName(status));
    }
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(text, status);
    if (U_FAILURE(status)) {
        utext_close(text);
        throw std::runtime_error(std::string("cannot read text: ") + u_errorName(status));
    }
    // Break positions are native (UTF-8 byte) indexes of the UText.
    std::int32_t start = iterator.first();
    // Each pair of consecutive breaks bounds one cluster: "e" followed by U+0301 and "x" is 4
    // bytes with breaks at 0, 3 and 4, giving "é" (3 bytes) and then "x".
    for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
        clusters.push_back(
            utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    // The iterator must not keep pointing at the caller's bytes once they may be gone.
    static const icu::UnicodeString nothing;
    iterator.setText(nothing);
    utext_close(text);
    return clusters;
}

bool isNumericCharacter(std::string_view character) {
    const UChar32 first = firstScalar(character);
    return first >= 0 && u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetterCharacter(std::string_view character) {
    const UChar32 first = firstScalar(character);
    return first >= 0 && u_hasBinaryProperty(first, UCHAR_ALPHABETIC);
}

std::vector<std::string> letterAndNumberRuns(std::string_view text) {
    std::vector<std::string> result;
    std::string current;
    for (const std::string_view character : graphemeClusters(text)) {
        if (isLetterCharacter(character) || isNumericCharacter(character)) {
            current.append(character);
        } else if (!current.empty()) {
            // A moved-from string has an unspecified value, so clear() makes the next word start
            // empty.
            result.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) {
        result.push_back(std::move(current));
    }
    return result;
}

} // namespace ostrel
