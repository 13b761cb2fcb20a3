#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/MimeEntity.h"
#include "content/SharedPattern.h"
#include "content/SummaryParts.h"
#include "model/Text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace velmora {

namespace {

// Whether a case-insensitive pattern that starts with "<" and then one of the
// letters could match at text[at]. Any non-ASCII character may case-fold to
// an ASCII letter (U+017F to "s", U+FB06 to "st"), so it is always a candidate.
bool mayStartWith(std::u16string_view text, size_t at, std::u16string_view letters)
{
    if (at + 1 >= text.size())
        return false;
    char16_t next = text[at + 1];
    return next >= 0x80 || letters.find(next) != std::u16string_view::npos;
}

using StartTest = bool (*)(std::u16string_view, size_t);

bool mayStartStyleOrScript(std::u16string_view text, size_t at) { return mayStartWith(text, at, u"sS"); }
bool mayStartLineBreak(std::u16string_view text, size_t at) { return mayStartWith(text, at, u"bB"); }
bool mayStartClosingTag(std::u16string_view text, size_t at)
{
    return mayStartWith(text, at, u"/") && mayStartWith(text, at + 1, u"sSpPdDlLtThH");
}

// Every match of pattern, left to right and not overlapping, replaced; the
// same as RegexMatcher::replaceAll for a pattern whose matches all start at a
// "<" that mayStart accepts and end by limit. Trying the pattern only at
// those places keeps the cost of a text full of other "<" linear and small,
// and stopping at limit keeps a lazy ".*?" from scanning to the end of the
// text from every unclosed start.
icu::UnicodeString replaceAllAt(const content::SharedPattern& pattern, StartTest mayStart, int32_t limit,
    const icu::UnicodeString& input, const icu::UnicodeString& replacement, int32_t* lastMatchEnd = nullptr)
{
    auto matcher = pattern.matcher(input);
    if (!matcher)
        return input;
    const std::u16string_view text(input.getBuffer(), static_cast<size_t>(input.length()));
    icu::UnicodeString result;
    int32_t copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    for (size_t at = text.find(u'<'); at < static_cast<size_t>(limit); at = text.find(u'<', at + 1)) {
        if (!mayStart(text, at))
            continue;
        const auto start = static_cast<int32_t>(at);
        matcher->region(start, limit, status);
        if (U_FAILURE(status) || !matcher->lookingAt(status) || U_FAILURE(status))
            continue;
        result.append(input, copied, start - copied).append(replacement);
        copied = matcher->end(status);
        at = static_cast<size_t>(std::max(start, copied - 1));
    }
    if (lastMatchEnd)
        *lastMatchEnd = copied;
    return result.append(input, copied, input.length() - copied);
}

int32_t endOfLastMatch(const content::SharedPattern& terminator, const icu::UnicodeString& input)
{
    int32_t end = 0;
    replaceAllAt(terminator, mayStartClosingTag, input.length(), input, {}, &end);
    return end;
}

const content::SharedPattern& styleEnd()
{
    static const content::SharedPattern pattern(u"(?i)</style>");
    return pattern;
}

const content::SharedPattern& scriptEnd()
{
    static const content::SharedPattern pattern(u"(?i)</script>");
    return pattern;
}

icu::UnicodeString withoutStyles(const icu::UnicodeString& html)
{
    static const content::SharedPattern style(u"(?is)<style.*?</style>");
    return replaceAllAt(style, mayStartStyleOrScript, endOfLastMatch(styleEnd(), html), html, {});
}

icu::UnicodeString withoutScripts(const icu::UnicodeString& html)
{
    static const content::SharedPattern script(u"(?is)<script.*?</script>");
    return replaceAllAt(script, mayStartStyleOrScript, endOfLastMatch(scriptEnd(), html), html, {});
}

// Line breaks and block ends become line breaks, every other tag a space.
icu::UnicodeString withoutOtherTags(icu::UnicodeString html)
{
    static const content::SharedPattern lineBreak(u"(?i)<br\\s*/?>");
    static const content::SharedPattern blockEnd(u"(?i)</(p|div|li|tr|h[1-6])\\s*>");
    static const content::SharedPattern tag(u"<[^>]+>");
    html = replaceAllAt(lineBreak, mayStartLineBreak, html.length(), html, u"\n");
    html = replaceAllAt(blockEnd, mayStartClosingTag, html.length(), html, u"\n");
    // A tag ends at the next ">", so nothing after the last one can match.
    int32_t lastTagEnd = html.lastIndexOf(u'>') + 1;
    icu::UnicodeString result = tag.replaceAll(html.tempSubString(0, lastTagEnd), u" ");
    return result.append(html, lastTagEnd, html.length() - lastTagEnd);
}

icu::UnicodeString withoutTags(const icu::UnicodeString& html)
{
    return withoutOtherTags(withoutScripts(withoutStyles(html)));
}

// Whether a block that `end` closes may open after the last such closing:
// its removal would then depend on text beyond this piece.
bool mayOpenAfterLastClose(const icu::UnicodeString& html, const content::SharedPattern& end)
{
    const std::u16string_view text(html.getBuffer(), static_cast<size_t>(html.length()));
    for (size_t at = text.find(u'<', static_cast<size_t>(endOfLastMatch(end, html))); at != std::u16string_view::npos;
         at = text.find(u'<', at + 1))
        if (mayStartStyleOrScript(text, at))
            return true;
    return false;
}

// Whether every "<" is closed by a ">" before the next "<": then every tag
// match lies inside the piece, whatever follows it.
bool tagsArePaired(const icu::UnicodeString& html)
{
    bool open = false;
    for (int32_t i = 0; i < html.length(); ++i) {
        char16_t c = html.charAt(i);
        if (c == u'<') {
            if (open)
                return false;
            open = true;
        } else if (c == u'>') {
            open = false;
        }
    }
    return !open;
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

std::string withEntitiesDecoded(std::string text)
{
    // "&amp;" goes before "&lt;", so "&amp;lt;" ends as "<".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> entities {{
        {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
    }};
    for (const auto& [entity, replacement] : entities)
        text = replacingLiteral(text, entity, replacement);
    return text;
}

// The rewrites of one piece of HTML that ends with a line break, when they
// give exactly the piece's share of the whole text's rewrite: no style or
// script block and no tag runs past it. Absent otherwise.
std::optional<std::string> pieceTextLines(std::string_view piece)
{
    const icu::UnicodeString html = content::toUnicode(piece);
    if (mayOpenAfterLastClose(html, styleEnd()))
        return std::nullopt;
    const icu::UnicodeString styled = withoutStyles(html);
    if (mayOpenAfterLastClose(styled, scriptEnd()))
        return std::nullopt;
    const icu::UnicodeString scripted = withoutScripts(styled);
    if (!tagsArePaired(scripted))
        return std::nullopt;
    return withEntitiesDecoded(content::toUTF8(withoutOtherTags(scripted)));
}

} // namespace

std::string EmailContent::htmlToText(std::string_view html)
{
    return collapseWhitespace(content::htmlTextLines(html));
}

std::string content::htmlTextLines(std::string_view html)
{
    return withEntitiesDecoded(html.find('<') == std::string_view::npos
            ? std::string(html)
            : content::toUTF8(withoutTags(content::toUnicode(html))));
}

std::string content::firstHtmlLine(std::string_view html, size_t pieceSize)
{
    // The rewrite of a whole newsletter costs far more than its first line
    // needs: the text is taken a piece at a time, each cut after a line break
    // where nothing the rewrites match crosses the cut, and a piece that
    // cannot be cut so grows.
    size_t from = 0;
    while (from < html.size()) {
        std::optional<std::string> lines;
        size_t end = html.size();
        for (size_t size = pieceSize; !lines; size *= 2) {
            size_t lastBreak = from + size < html.size() ? html.rfind('\n', from + size - 1) : std::string_view::npos;
            if (lastBreak == std::string_view::npos || lastBreak < from) {
                if (from + size < html.size())
                    continue;
                end = html.size();
                lines = htmlTextLines(html.substr(from));
                break;
            }
            end = lastBreak + 1;
            lines = pieceTextLines(html.substr(from, end - from));
        }
        std::string line = firstCollapsedLine(*lines);
        if (!line.empty() || end == html.size())
            return line;
        from = end;
    }
    return {};
}


namespace {

// One line with runs of spaces and tabs made one space, then trimmed.
std::string_view collapseLine(std::string_view line, std::string& collapsed)
{
    collapsed.clear();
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
    return velmora::text::trimmedView(collapsed);
}

} // namespace

std::string content::firstCollapsedLine(std::string_view text, bool withoutCR)
{
    std::string collapsed, line;
    size_t start = 0;
    for (;;) {
        // Taking the CRs out joins nothing else into a break: the text is
        // valid UTF-8, so no lead byte stands before a CR.
        size_t end = findLineBreak(text, start);
        while (withoutCR && end < text.size() && text[end] == '\r')
            end = findLineBreak(text, end + 1);
        line.assign(text.substr(start, end - start));
        if (withoutCR)
            std::erase(line, '\r');
        std::string_view kept = collapseLine(line, collapsed);
        if (!kept.empty())
            return std::string(kept);
        if (end == text.size())
            return {};
        start = end + lineBreakLength(text, end);
    }
}

std::string EmailContent::collapseWhitespace(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    bool firstLine = true;
    std::string collapsed; // one buffer for every line
    content::forEachLine(text, [&](std::string_view line) {
        if (!firstLine)
            joined.push_back('\n');
        firstLine = false;
        joined.append(collapseLine(line, collapsed));
    });
    // At most one blank line in a row.
    std::string result;
    result.reserve(joined.size());
    size_t newlines = 0;
    for (char c : joined) {
        newlines = c == '\n' ? newlines + 1 : 0;
        if (newlines <= 2)
            result.push_back(c);
    }
    return std::string(velmora::text::trimmedView(result));
}

} // namespace velmora
