/*
 * Decoders for transfer encodings and the base64 encoder they are paired with. decodeTransferData
 * chooses a decoder by searching the encoding string for "quoted-printable", then "base64". Base64
 * text first has its white space stripped and is then decoded strictly. If either step fails, or
 * the encoding names neither, the input is returned as it was given.
 */
#include "content/TransferDecoding.h"

#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "model/Text.h"

#include <openssl/evp.h>
#include <unicode/utf8.h>

#include <climits>

namespace velmora::content {

namespace {

bool isBase64Letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The text without Unicode white space, or absent when it holds a non-ASCII
// character that is not white space (which no base64 text can hold).
std::optional<std::string> withoutWhiteSpace(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        // An ASCII byte is tested directly. A non-ASCII character is decoded only to check whether
        // it is white space; such a character is never kept.
        if (bytes[i] < 0x80) {
            if (!isWhiteSpaceCodePoint(bytes[i]))
                result.push_back(static_cast<char>(bytes[i]));
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT sets c negative for a malformed sequence, which also rejects the text.
        if (c < 0 || !isWhiteSpaceCodePoint(static_cast<char32_t>(c)))
            return std::nullopt;
    }
    return result;
}

} // namespace

bool transferDecodingMayChangeBytes(std::string_view encoding)
{
    return encoding.find("quoted-printable") != std::string_view::npos
        || encoding.find("base64") != std::string_view::npos;
}

std::string encodedBase64(std::string_view bytes)
{
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. Five bytes give 4*2+1 = 9; the returned length of 8 drops the NUL.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

std::optional<std::string> decodeStrictBase64(std::string_view text)
{
    // EVP_DecodeBlock takes an int length, and only whole four-character groups are accepted.
    if (text.size() % 4 != 0 || text.size() > static_cast<size_t>(INT_MAX))
        return std::nullopt;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // '=' counts as padding only in the last two positions. After padding has started, any
        // further character is rejected. So "QQ==" has padding 2, while "QQ=A" and "Q=Q=" are
        // refused.
        if (c == '=' && i + 2 >= text.size()) {
            ++padding;
            continue;
        }
        if (padding > 0 || !isBase64Letter(c))
            return std::nullopt;
    }
    // EVP_DecodeBlock emits three bytes per group, padded positions included, so padding is
    // subtracted afterwards: "QQ==" writes 3, and 3 - 2 leaves one byte.
    std::string bytes(text.size() / 4 * 3, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(written) - padding);
    return bytes;
}

std::string decodeQuotedPrintable(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c != '=') {
            result.push_back(c);
            continue;
        }
        // Soft line breaks, "=" CR LF and "=" LF, join lines and add nothing to the output.
        if (i + 2 < n && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
            continue;
        }
        if (i + 1 < n && text[i + 1] == '\n') {
            i += 1;
            continue;
        }
        // An escape needs two characters after '='. Example: "=3D" gives 3*16+13 = 61.
        if (i + 2 < n) {
            int high = text::hexDigitValue(static_cast<unsigned char>(text[i + 1]));
            int low = text::hexDigitValue(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                result.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        // A '=' without a valid escape is kept, and the characters after it are read normally on
        // later iterations.
        result.push_back(c);
    }
    return result;
}

} // namespace velmora::content

namespace velmora {

std::string EmailContent::decodeTransferData(std::string_view text, std::string_view encoding)
{
    // Quoted-printable is checked first, so an encoding string naming both takes this path.
    if (encoding.find("quoted-printable") != std::string_view::npos)
        return content::decodeQuotedPrintable(text);
    if (encoding.find("base64") != std::string_view::npos) {
        if (auto compact = content::withoutWhiteSpace(text)) {
            if (auto bytes = content::decodeStrictBase64(*compact))
                return std::move(*bytes);
        }
    }
    // Reached for any other encoding and for base64 text that is not strictly valid; both give
    // back the bytes unchanged.
    return std::string(text);
}

} // namespace velmora
