#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The user-perceived characters (extended grapheme clusters) of UTF-8 text, in order, as views into
// it. An ill-formed byte sequence counts as one replacement character.
std::vector<std::string_view> graphemeClusters(std::string_view utf8);

// Whether a user-perceived character is a number: its first scalar has a Unicode numeric type
// (decimal digits, but also other digits and numerals such as "²", "½" or "Ⅻ").
bool isNumericCharacter(std::string_view character);

// Whether a user-perceived character is a letter: its first scalar is alphabetic, so an accent
// written as a separate combining mark stays with its letter.
bool isLetterCharacter(std::string_view character);

// The words of a text: its maximal runs of letters and numbers, in order; every other character
// separates and no word is empty. The words keep their case.
std::vector<std::string> letterAndNumberRuns(std::string_view text);

} // namespace ostrel
