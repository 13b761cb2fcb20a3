#pragma once

#include <string>
#include <string_view>

// Small UTF-8 text helpers shared by every layer above.
namespace velmora::text {

// True for a Unicode White_Space code point ("white space and newlines").
bool isWhiteSpace(char32_t codePoint);

// The text without leading and trailing Unicode white space.
std::string trimmed(std::string_view utf8);
// The same as a view into the given text.
std::string_view trimmedView(std::string_view utf8);

// The value of a hexadecimal digit in either case, -1 for any other byte.
int hexDigitValue(char c);

// The text with every white-space and newline character removed, wherever it stands.
std::string withoutWhiteSpace(std::string_view utf8);

// Bytes decoded as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

// Unicode case folding (Turkic: I folds to a dotless i) in composed form: two
// texts that differ only in case or in how an accent is encoded fold alike,
// and a folded text contains a folded needle exactly when a case-insensitive
// search finds it.
std::string caseFolded(std::string_view utf8, bool turkic = false);

} // namespace velmora::text
