/*
 * Decodes RFC 2047 encoded words in a header value. Each =?charset?B-or-Q?text?= match is decoded
 * by base64 or quoted-printable into bytes, which are then turned into UTF-8 text, while literal
 * text between words is kept. White space that only separates two adjacent encoded words is
 * dropped.
 */
#include "content/EmailContent.h"
#include "content/SharedPattern.h"
#include "content/TransferDecoding.h"
#include "model/Text.h"

#include <unicode/uchar.h>

namespace velmora {

namespace {

bool isOnlyWhiteSpace(const icu::UnicodeString& text)
{
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (!u_isUWhiteSpace(c))
            return false;
        i += U16_LENGTH(c);
    }
    return true;
}

std::string latin1ToUTF8(std::string_view bytes)
{
    std::string result;
    result.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else {
            // Each byte from 0x80 to 0xFF is one Latin-1 code point written as two UTF-8 bytes:
            // 0xE9 gives 0xC3 0xA9.
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

// The declared charset is only a hint: valid UTF-8 is taken as such whatever
// it says, and only ISO-8859 names get a second reading.
std::string wordBytesToText(const std::string& bytes, const std::string& charset)
{
    if (text::isValidUTF8(bytes))
        return bytes;
    if (charset.find("8859") != std::string::npos)
        return latin1ToUTF8(bytes);
    return text::decodeUTF8Lossy(bytes);
}

std::string decodeWord(const std::string& charset, UChar letter, const std::string& encoded)
{
    if (letter == u'b' || letter == u'B') {
        auto bytes = content::decodeStrictBase64(encoded);
        // Base64 that fails strict decoding is not an error; the encoded characters themselves
        // become the word's text.
        return wordBytesToText(bytes ? *bytes : encoded, charset);
    }
    // In Q encoding an underscore stands for a space, so it is replaced before quoted-printable
    // decoding and an encoded =5F still yields a literal underscore.
    std::string spaced = encoded;
    for (char& c : spaced) {
        if (c == '_')
            c = ' ';
    }
    return wordBytesToText(content::decodeQuotedPrintable(spaced), charset);
}

} // namespace

std::string EmailContent::decodeHeader(std::string_view value)
{
    if (value.find("=?") == std::string_view::npos)
        return std::string(value);
    static const content::SharedPattern encodedWord(u"=\\?([^?\\s]+)\\?([bBqQ])\\?([^?]*)\\?=");
    static const content::SharedPattern gapBetweenWords(u"(?<=\\?=)\\s+(?==\\?)");

    const icu::UnicodeString input = content::toUnicode(value);
    auto matcher = encodedWord.matcher(input);
    if (!matcher)
        return std::string(value);
    UErrorCode status = U_ZERO_ERROR;
    std::string result;
    int32_t previousEnd = 0;
    bool afterWord = false;
    while (matcher->find() && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        icu::UnicodeString gap(input, previousEnd, start - previousEnd);
        // Gaps before the first word, and gaps holding any non-white text, are kept; a
        // whitespace-only gap between two words is dropped.
        if (!(afterWord && isOnlyWhiteSpace(gap)))
            result += content::toUTF8(gap);
        result += decodeWord(content::toUTF8(matcher->group(1, status)), matcher->group(2, status).charAt(0),
            content::toUTF8(matcher->group(3, status)));
        previousEnd = matcher->end(status);
        afterWord = true;
    }
    // Any ICU failure while reading matches returns the value undecoded rather than a partial
    // result.
    if (U_FAILURE(status))
        return std::string(value);
    result += content::toUTF8(icu::UnicodeString(input, previousEnd));
    // This pass runs on the assembled output, so it also removes white space between ?= and =?
    // sequences left as literal text by words the pattern did not match.
    return gapBetweenWords.replaceAll(result, icu::UnicodeString());
}

} // namespace velmora
