/*
 * Percent-encodes and decodes application/x-www-form-urlencoded fields. encoded() joins name=value
 * pairs with "&", passing each part through percentEncoded. decoded() splits on "&" and the first
 * "=", then passes each part through unescaped. field() searches a list produced either way.
 */
#include "oauth/FormEncoding.h"

#include "model/Text.h"

#include <algorithm>

namespace velmora::form {

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// "+" becomes a space and %XX becomes a byte; a "%" without two hex digits after it fails: "%41"
// gives "A", while "%4" and "%G1" give none. Decoded bytes are not checked as UTF-8.
std::optional<std::string> unescaped(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            result += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = text::hexDigitValue(text[i + 1]), low = text::hexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            result += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

std::string percentEncoded(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    // Space is written as %20, never "+", and "+" as %2B, so decoded() reads the text back
    // unchanged: "a b+c" gives "a%20b%2Bc".
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += digits[c >> 4];
            result += digits[c & 15];
        }
    }
    return result;
}

std::string encoded(const Fields& fields)
{
    std::string result;
    for (const auto& [name, value] : fields) {
        if (!result.empty())
            result += '&';
        result += percentEncoded(name) + "=" + percentEncoded(value);
    }
    return result;
}

std::optional<Fields> decoded(std::string_view text)
{
    Fields fields;
    while (!text.empty()) {
        const std::string_view pair = text.substr(0, text.find('&'));
        // Drops the pair and its "&"; the min keeps the last pair, which has no "&", from
        // overrunning the text.
        text.remove_prefix(std::min(text.size(), pair.size() + 1));
        // Empty pairs, as in "a=1&&b=2" or after a trailing "&", are skipped.
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        auto name = unescaped(pair.substr(0, equals));
        // A pair without "=" is a field with an empty value: "flag" gives ("flag", "").
        auto value = unescaped(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name || !value)
            return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

std::optional<std::string> field(const Fields& fields, std::string_view name)
{
    // Duplicate names keep their order, so the first match wins.
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    return std::nullopt;
}

} // namespace velmora::form
