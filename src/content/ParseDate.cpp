/*
 * Parses message date text in two stages. normalisedDateText strips comments and a leading day
 * name, turns a trailing zone name into an offset, drops the colon from an offset and widens a
 * two-digit year. A per-thread DateFormats then tries four strict ICU patterns in order: with
 * seconds and zone, without seconds, then both again without a zone. A text without a zone is read
 * in the caller's default zone. The parsed milliseconds are divided into seconds for Date.
 */
#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/MessageDate.h"
#include "content/SharedPattern.h"
#include "model/Text.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <memory>
#include <vector>

namespace velmora::content {

namespace {

std::vector<std::string> whiteSpaceSeparatedPieces(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string piece;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes (negative c) stay inside the current piece rather than splitting it.
        // Runs of white space produce no empty pieces.
        if (c >= 0 && isWhiteSpaceCodePoint(static_cast<char32_t>(c))) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.append(text.data() + start, static_cast<size_t>(i - start));
        }
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces)
{
    std::string result;
    for (const auto& piece : pieces) {
        if (!result.empty())
            result.push_back(' ');
        result += piece;
    }
    return result;
}

std::string upperCased(const std::string& text)
{
    // The root locale keeps upper-casing free of locale-specific rules such as the Turkish dotted
    // i.
    return toUTF8(toUnicode(text).toUpper(icu::Locale::getRoot()));
}

std::optional<int> signedInteger(std::string_view text)
{
    // std::from_chars rejects a leading "+", so it is dropped first. Empty text and trailing
    // characters are refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void widenTwoDigitYear(std::vector<std::string>& pieces)
{
    // After the day name is removed, pieces[2] is the year. "5 Jan 99 10:00" gives 1999, 49 gives
    // 2049 and 50 gives 1950.
    if (pieces.size() < 4 || pieces[2].size() != 2)
        return;
    if (auto year = signedInteger(pieces[2]))
        pieces[2] = std::to_string(*year > 49 ? *year + 1900 : *year + 2000);
}

// SimpleDateFormat is costly to build and not safe to share, so each thread
// keeps its own four.
class DateFormats {
public:
    DateFormats()
    {
        static constexpr std::array<const char16_t*, 4> patterns {
            u"d MMM yyyy HH:mm:ss Z", u"d MMM yyyy HH:mm Z", u"d MMM yyyy HH:mm:ss", u"d MMM yyyy HH:mm"};
        const icu::Locale posix("en_US_POSIX");
        for (size_t i = 0; i < patterns.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(patterns[i]), posix, status);
            if (U_FAILURE(status))
                continue;
            // Strict parsing rejects out-of-range fields, such as "32 Jan".
            format->setLenient(false);
            formats_[i] = std::move(format);
        }
    }

    std::optional<Date> parse(const icu::UnicodeString& text, TimeZoneOffset zone)
    {
        // ICU takes the offset in milliseconds. This zone applies only where a pattern reads no
        // zone; a parsed Z offset takes precedence.
        icu::SimpleTimeZone timeZone(zone.secondsFromGMT * 1000, icu::UnicodeString(u"Velmora"));
        for (auto& format : formats_) {
            if (!format)
                continue;
            format->setTimeZone(timeZone);
            icu::ParsePosition position(0);
            UDate parsed = format->parse(text, position);
            // Only a form that reads the whole text counts.
            if (position.getErrorIndex() < 0 && position.getIndex() == text.length())
                return Date(parsed / 1000.0);
        }
        return std::nullopt;
    }

private:
    std::array<std::unique_ptr<icu::SimpleDateFormat>, 4> formats_;
};

} // namespace

// One pass with a stack of open parentheses instead of one pass per nesting
// level, which is quadratic on deeply nested comments.
std::string withoutComments(std::string_view text)
{
    // "a (b (c) d) e" becomes "a   e": the inner ")" cuts back to its "(" and adds a space, then
    // the outer one does the same. An unmatched ")" is kept, and an unclosed "(" keeps its text.
    std::string result;
    result.reserve(text.size());
    std::vector<size_t> openAt;
    for (char c : text) {
        if (c == ')' && !openAt.empty()) {
            result.resize(openAt.back());
            openAt.pop_back();
            result.push_back(' ');
            continue;
        }
        if (c == '(')
            openAt.push_back(result.size());
        result.push_back(c);
    }
    return result;
}

std::string normalisedDateText(std::string_view text)
{
    // The comma is optional, so any leading word followed by white space is removed.
    static const SharedPattern dayName(u"^[A-Za-z]+,?\\s+");
    static const SharedPattern offsetWithColon(u"([+-][0-9]{2}):([0-9]{2})$");

    std::string result = dayName.replaceAll(withoutComments(text), icu::UnicodeString());
    auto pieces = whiteSpaceSeparatedPieces(result);
    if (!pieces.empty()) {
        // Only the last piece is looked up as a zone name.
        if (auto offset = dateZoneOffset(upperCased(pieces.back())))
            pieces.back() = std::string(*offset);
    }
    // "+05:30" becomes "+0530", at the end only. The text is split again because the replacement
    // works on the joined string.
    result = offsetWithColon.replaceAll(joined(pieces), icu::UnicodeString(u"$1$2"));
    pieces = whiteSpaceSeparatedPieces(result);
    widenTwoDigitYear(pieces);
    return joined(pieces);
}

} // namespace velmora::content

namespace velmora {

std::optional<Date> EmailContent::parseDate(std::optional<std::string_view> text, TimeZoneOffset defaultTimeZone)
{
    if (!text)
        return std::nullopt;
    // Each thread builds its formats on its first call and reuses them afterwards.
    thread_local content::DateFormats formats;
    return formats.parse(content::toUnicode(content::normalisedDateText(*text)), defaultTimeZone);
}

} // namespace velmora
