#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/MimeEntity.h"
#include "content/SharedPattern.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

// Every match of pattern replaced, where a match can only end with a match of
// terminator. Matching stops at the end of the last terminator: a lazy
// pattern such as "<style.*?</style>" would otherwise scan to the end of the
// text from every unclosed start, which is quadratic.
icu::UnicodeString replaceAllUpTo(const content::SharedPattern& pattern, int32_t lastTerminatorEnd,
    const icu::UnicodeString& input, const icu::UnicodeString& replacement)
{
    if (lastTerminatorEnd <= 0)
        return input;
    icu::UnicodeString result = pattern.replaceAll(input.tempSubString(0, lastTerminatorEnd), replacement);
    return result.append(input, lastTerminatorEnd, input.length() - lastTerminatorEnd);
}

int32_t endOfLastMatch(const content::SharedPattern& terminator, const icu::UnicodeString& input)
{
    auto matcher = terminator.matcher(input);
    int32_t end = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher && matcher->find() && U_SUCCESS(status))
        end = matcher->end(status);
    return U_SUCCESS(status) ? end : 0;
}

icu::UnicodeString withoutTags(icu::UnicodeString html)
{
    static const content::SharedPattern style(u"(?is)<style.*?</style>");
    static const content::SharedPattern styleEnd(u"(?i)</style>");
    static const content::SharedPattern script(u"(?is)<script.*?</script>");
    static const content::SharedPattern scriptEnd(u"(?i)</script>");
    static const content::SharedPattern lineBreak(u"(?i)<br\\s*/?>");
    static const content::SharedPattern blockEnd(u"(?i)</(p|div|li|tr|h[1-6])\\s*>");
    static const content::SharedPattern tag(u"<[^>]+>");

    html = replaceAllUpTo(style, endOfLastMatch(styleEnd, html), html, {});
    html = replaceAllUpTo(script, endOfLastMatch(scriptEnd, html), html, {});
    html = lineBreak.replaceAll(html, u"\n");
    html = blockEnd.replaceAll(html, u"\n");
    return replaceAllUpTo(tag, html.lastIndexOf(u'>') + 1, html, u" ");
}

std::string replacingLiteral(std::string_view text, std::string_view find, std::string_view replacement)
{
    size_t at = text.find(find);
    if (at == std::string_view::npos)
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (; at != std::string_view::npos; at = text.find(find, from)) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + find.size();
    }
    result.append(text, from);
    return result;
}

} // namespace

std::string EmailContent::htmlToText(std::string_view html)
{
    std::string text = html.find('<') == std::string_view::npos
        ? std::string(html)
        : content::toUTF8(withoutTags(content::toUnicode(html)));
    // "&amp;" goes before "&lt;", so "&amp;lt;" ends as "<".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> entities {{
        {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
    }};
    for (const auto& [entity, replacement] : entities)
        text = replacingLiteral(text, entity, replacement);
    return collapseWhitespace(text);
}

std::string EmailContent::collapseWhitespace(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    bool firstLine = true;
    for (std::string_view line : content::splitLines(text)) {
        if (!firstLine)
            joined.push_back('\n');
        firstLine = false;
        std::string collapsed;
        size_t i = 0;
        while (i < line.size()) {
            size_t start = line.find_first_not_of(" \t", i);
            if (start == std::string_view::npos)
                break;
            size_t end = std::min(line.find_first_of(" \t", start), line.size());
            if (!collapsed.empty())
                collapsed.push_back(' ');
            collapsed.append(line.substr(start, end - start));
            i = end;
        }
        joined.append(content::trimmedView(collapsed));
    }
    // At most one blank line in a row.
    std::string result;
    result.reserve(joined.size());
    size_t newlines = 0;
    for (char c : joined) {
        newlines = c == '\n' ? newlines + 1 : 0;
        if (newlines <= 2)
            result.push_back(c);
    }
    return std::string(content::trimmedView(result));
}

} // namespace velmora
