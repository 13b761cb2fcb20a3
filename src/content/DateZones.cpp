#include "content/MessageDate.h"

#include "content/HeaderFields.h"
#include "model/Text.h"

#include <unicode/utf8.h>

#include <array>
#include <utility>
#include <vector>

namespace velmora::content {

std::optional<std::string_view> dateZoneOffset(std::string_view upperCaseName)
{
    // Read-only after constant initialisation, so safe from any thread.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> dateZoneOffsets {{
        {"UT", "+0000"}, {"UTC", "+0000"}, {"GMT", "+0000"}, {"BST", "+0100"}, {"EST", "-0500"},
        {"EDT", "-0400"}, {"CET", "+0100"}, {"CST", "-0600"}, {"CDT", "-0500"}, {"MST", "-0700"},
        {"MDT", "-0600"}, {"PST", "-0800"}, {"PDT", "-0700"}, {"NZST", "+1200"}, {"CEST", "+0200"},
        {"EET", "+0200"}, {"EEST", "+0300"}, {"JST", "+0900"}, {"AEST", "+1000"}, {"AEDT", "+1100"},
        {"NZDT", "+1300"},
    }};
    for (const auto& [name, offset] : dateZoneOffsets) {
        if (name == upperCaseName)
            return offset;
    }
    return std::nullopt;
}

namespace {

std::u32string codePoints(std::string_view utf8)
{
    std::u32string result;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        result.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return result;
}

bool isASCIILetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The zone token of a Received: date text, found exactly as the pattern
// (?:[+-][0-9]{2}:?[0-9]{2}|[A-Za-z]+)(?=\s*(?:\([^)]*\)\s*)?$) would find it,
// but in one pass: a backtracking matcher takes quadratic time on long runs of
// letters inside a comment.
class ZoneTokenFinder {
public:
    explicit ZoneTokenFinder(std::u32string text) : text_(std::move(text))
    {
        size_t end = text_.size();
        while (end > 0 && isWhiteSpaceCodePoint(text_[end - 1]))
            --end;
        if (end > 0 && text_[end - 1] == ')') {
            closingParenthesis_ = end - 1;
            size_t previous = end - 1;
            while (previous > 0 && text_[previous - 1] != ')')
                --previous;
            commentMayOpenFrom_ = previous; // no ")" from here up to the closing one
        }
    }

    std::optional<std::u32string> find() const
    {
        for (size_t p = 0; p < text_.size(); ++p) {
            if (auto end = offsetEnd(p); end && endsBeforeTail(*end))
                return text_.substr(p, *end - p);
            if (!isASCIILetter(text_[p]))
                continue;
            size_t runEnd = p;
            while (runEnd < text_.size() && isASCIILetter(text_[runEnd]))
                ++runEnd;
            if (endsBeforeTail(runEnd))
                return text_.substr(p, runEnd - p);
            // A later start inside this run ends at the same place and fails too.
            p = runEnd - 1;
        }
        return std::nullopt;
    }

private:
    std::optional<size_t> offsetEnd(size_t p) const
    {
        auto digitsAt = [&](size_t i) { return i + 1 < text_.size() && isDigit(text_[i]) && isDigit(text_[i + 1]); };
        if ((text_[p] != '+' && text_[p] != '-') || !digitsAt(p + 1))
            return std::nullopt;
        if (p + 3 < text_.size() && text_[p + 3] == ':' && digitsAt(p + 4))
            return p + 6;
        if (digitsAt(p + 3))
            return p + 5;
        return std::nullopt;
    }

    // What may follow the token: white space, then optionally one comment
    // that closes the text, then white space.
    bool endsBeforeTail(size_t e) const
    {
        while (e < text_.size() && isWhiteSpaceCodePoint(text_[e]))
            ++e;
        if (e == text_.size())
            return true;
        return closingParenthesis_ && text_[e] == '(' && e >= *commentMayOpenFrom_ && e < *closingParenthesis_;
    }

    std::u32string text_;
    std::optional<size_t> closingParenthesis_;
    std::optional<size_t> commentMayOpenFrom_;
};

// An optional sign and decimal digits, as a zone's hours or minutes are read.
std::optional<int> decimalValue(std::string_view digits)
{
    int sign = 1;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        sign = digits.front() == '-' ? -1 : 1;
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (!isDigit(static_cast<char32_t>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return sign * value;
}

} // namespace

std::optional<std::string> deliveryZoneToken(std::string_view receivedDate)
{
    auto token = ZoneTokenFinder(codePoints(receivedDate)).find();
    if (!token)
        return std::nullopt;
    // The token is ASCII: signs, digits, a colon or letters.
    return std::string(token->begin(), token->end());
}

TimeZoneOffset deliveryTimeZone(std::optional<std::string_view> receivedDate)
{
    auto token = receivedDate ? deliveryZoneToken(*receivedDate) : std::nullopt;
    if (!token)
        return TimeZoneOffset::utc();
    std::erase(*token, ':');
    // The token is ASCII, so ASCII upper-casing is the full upper-casing here.
    std::string upper = *token;
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (auto offset = dateZoneOffset(upper))
        *token = std::string(*offset);

    const std::string_view zone = *token;
    auto hours = decimalValue(zone.substr(1, 2));
    auto minutes = decimalValue(zone.substr(zone.size() >= 2 ? zone.size() - 2 : 0));
    if (!hours || !minutes || *hours < 0 || *hours >= 24 || *minutes < 0 || *minutes >= 60)
        return TimeZoneOffset::utc();
    int seconds = (zone.front() == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
    // Offsets beyond eighteen hours are not real zones.
    if (seconds > 18 * 3600 || seconds < -18 * 3600)
        return TimeZoneOffset::utc();
    return TimeZoneOffset {seconds};
}

} // namespace velmora::content
