/*
 * UTF-8 helpers that walk bytes with ICU's U8_NEXT and U8_PREV macros, which report an ill-formed
 * sequence as a negative code point and step past it. Each function picks its own policy for such
 * bytes: trimming stops at them, white-space removal and lossy decoding keep or replace them,
 * validation rejects them. ASCII fast paths skip ICU calls for the common case, and case folding
 * goes through an ICU UnicodeString and NFC composition.
 */
#include "model/Text.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velmora::text {

bool isWhiteSpace(char32_t codePoint)
{
    // ASCII first: nearly all text is, and ICU's lookup costs more.
    if (codePoint < 0x80)
        return codePoint == ' ' || (codePoint >= '\t' && codePoint <= '\r');
    // Above ASCII, ICU's White_Space property decides; U+00A0, the no-break space, counts.
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

std::string_view trimmedView(std::string_view utf8)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    // Steps forward one code point at a time; an invalid sequence (c < 0) stops trimming, so
    // malformed bytes are never cut off.
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c)))
            break;
        start = next;
    }
    int32_t end = length;
    // The backward scan stops at start, so all-white text yields an empty view: "  " gives start 2
    // and end 2.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return utf8.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string trimmed(std::string_view utf8)
{
    return std::string(trimmedView(utf8));
}

std::string withoutWhiteSpace(std::string_view utf8)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    std::string kept;
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Invalid sequences are copied through byte for byte; only well-formed white space is
        // dropped, tested with ICU directly rather than through isWhiteSpace.
        if (c < 0 || !u_isUWhiteSpace(c))
            kept.append(utf8.data() + start, static_cast<size_t>(i - start));
    }
    return kept;
}

std::string decodeUTF8Lossy(std::string_view input)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    const int32_t length = static_cast<int32_t>(input.size());
    std::string output;
    output.reserve(input.size());
    int32_t i = 0;
    while (i < length) {
        // ASCII fast path: most mail is plain ASCII.
        if (bytes[i] < 0x80) {
            output.push_back(static_cast<char>(bytes[i++]));
            continue;
        }
        int32_t start = i;
        UChar32 c;
        // U8_NEXT consumes one maximal invalid subsequence per call, as the Unicode standard recommends.
        U8_NEXT(bytes, i, length, c);
        // Invalid bytes become the three UTF-8 bytes of U+FFFD; a valid multibyte character is
        // copied unchanged from the input.
        if (c < 0)
            output.append("\xEF\xBF\xBD");
        else
            output.append(input.data() + start, static_cast<size_t>(i - start));
    }
    return output;
}

bool isValidUTF8(std::string_view input)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    const int32_t length = static_cast<int32_t>(input.size());
    int32_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

// The ASCII shortcut is skipped for Turkic folding, where ASCII "I" folds to a dotless i (U+0131)
// rather than "i", so only ICU gives the right result.
std::string caseFolded(std::string_view utf8, bool turkic)
{
    // Plain ASCII folds to its lower case (most senders, domains and subjects).
    if (!turkic && std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lower(utf8);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        return lower;
    }
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    unicode.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    // Composing after folding makes "e" followed by U+0301 and a precomposed "é" fold alike; if
    // ICU cannot supply the normalizer or normalizing fails, the folded but uncomposed text is
    // returned.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(unicode, status);
        if (U_SUCCESS(status))
            unicode = composed;
    }
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Used by UUID parsing and by percent decoding.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace velmora::text
