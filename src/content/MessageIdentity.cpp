/*
 * Derives a message's identity from its Message-ID: field. messageID accepts the trimmed value
 * only when it sits in angle brackets, holds an "@" and has no white space or control character.
 * deduplicationKey builds a storage key from a qualifying identifier, and otherwise from a SHA-256
 * hash of the raw bytes. The summary path hands content::deduplicationKey fields it has already
 * parsed, so the header is read once.
 */
#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/SummaryParts.h"
#include "model/Text.h"

#include <openssl/evp.h>
#include <unicode/utf8.h>

namespace velmora {

namespace content {

namespace {

bool isEnclosedInAngleBrackets(std::string_view value)
{
    return value.size() >= 2 && value.front() == '<' && value.back() == '>';
}

// White space, line breaks and (when asked) ASCII control characters.
bool containsSpaceOrControl(std::string_view value, bool rejectControls)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    const int32_t length = static_cast<int32_t>(value.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT decodes one code point and advances i past it; a malformed sequence yields a
        // negative value.
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes are passed over, so they never count as space or control.
        if (c < 0)
            continue;
        if (content::isWhiteSpaceCodePoint(static_cast<char32_t>(c)))
            return true;
        if (rejectControls && (c < 0x20 || c == 0x7F))
            return true;
    }
    return false;
}

std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    // Each digest byte becomes two lower-case hex digits, high nibble first, so the 32-byte
    // SHA-256 digest gives 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        result.push_back(hex[digest[i] >> 4]);
        result.push_back(hex[digest[i] & 0x0F]);
    }
    return result;
}

} // namespace

} // namespace content

std::optional<std::string> EmailContent::messageID(std::string_view rawMessage)
{
    std::string value = messageIDField(rawMessage);
    // Unlike the deduplication key, this also rejects ASCII control characters.
    if (!content::isEnclosedInAngleBrackets(value) || value.find('@') == std::string::npos
        || content::containsSpaceOrControl(value, true))
        return std::nullopt;
    return value;
}

std::string EmailContent::messageIDField(std::string_view rawMessage)
{
    return content::trimmedFieldValue(content::messageHeaderFields(rawMessage, {"message-id"}), "message-id");
}

std::string EmailContent::deduplicationKey(std::string_view rawMessage)
{
    return content::deduplicationKey(content::messageHeaderFields(rawMessage, {"message-id"}), rawMessage);
}

namespace content {

std::string deduplicationKey(const HeaderFields& fields, std::string_view rawMessage)
{
    std::string value = trimmedFieldValue(fields, "message-id");
    size_t at = value.rfind('@');
    // "<", at least one character, "@", at least one character, ">".
    bool qualifies = isEnclosedInAngleBrackets(value) && !containsSpaceOrControl(value, false)
        && at != std::string::npos && at >= 2 && value.size() - at >= 3;
    if (!qualifies)
        return "sha256:" + sha256Hex(rawMessage);
    // Only the domain is case-insensitive; the local part keeps its case.
    return "message-id:" + value.substr(0, at) + lowercased(std::string_view(value).substr(at));
}

} // namespace content

} // namespace velmora
