// The one-pass replacements of backtracking patterns must find exactly what
// the patterns find; random short texts over the characters that matter
// compare them with ICU itself.
#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/MessageDate.h"
#include "content/SharedPattern.h"
#include "model/Text.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace {

std::string randomText(std::mt19937& random, std::string_view alphabet, size_t maxLength)
{
    std::string text;
    size_t length = random() % (maxLength + 1);
    for (size_t i = 0; i < length; ++i)
        text.push_back(alphabet[random() % alphabet.size()]);
    return text;
}

std::optional<std::string> zoneTokenByPattern(const std::string& text)
{
    static const content::SharedPattern pattern(
        u"(?:[+-][0-9]{2}:?[0-9]{2}|[A-Za-z]+)(?=\\s*(?:\\([^)]*\\)\\s*)?$)");
    const icu::UnicodeString input = content::toUnicode(text);
    auto matcher = pattern.matcher(input);
    if (!matcher->find())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    return content::toUTF8(matcher->group(status));
}

std::string withoutCommentsByPattern(const std::string& text)
{
    static const content::SharedPattern comment(u"\\([^()]*\\)");
    std::string result = text;
    for (;;) {
        std::string next = comment.replaceAll(result, u" ");
        if (next == result)
            return result;
        result = next;
    }
}

TEST(OnePassEquivalence, RunWiseDecodingMatchesTheWholeDecoder)
{
    std::mt19937 random(5);
    const std::string alphabet = "ab \r\n\x80\xBF\xC2\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\xED\xA0\xFF";
    for (int i = 0; i < 20000; ++i) {
        std::string bytes = randomText(random, alphabet, 24);
        ASSERT_EQ(content::decodeText(bytes), text::decodeUTF8Lossy(bytes));
    }
    std::string longASCII(1000, 'x');
    EXPECT_EQ(content::decodeText(longASCII + "\xE9" + longASCII), longASCII + "\uFFFD" + longASCII);
}

TEST(OnePassEquivalence, DeliveryZoneTokenMatchesThePattern)
{
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text = randomText(random, "+-0123:aZ \t()\n", 14);
        ASSERT_EQ(content::deliveryZoneToken(text), zoneTokenByPattern(text)) << "[" << text << "]";
    }
}

TEST(OnePassEquivalence, CommentRemovalMatchesRepeatedReplacement)
{
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::string text = randomText(random, "(()) a", 16);
        ASSERT_EQ(content::withoutComments(text), withoutCommentsByPattern(text)) << "[" << text << "]";
    }
}

TEST(OnePassEquivalence, HtmlRewritesMatchPlainReplaceAll)
{
    static const content::SharedPattern steps[] = {
        content::SharedPattern(u"(?is)<style.*?</style>"),
        content::SharedPattern(u"(?is)<script.*?</script>"),
        content::SharedPattern(u"(?i)<br\\s*/?>"),
        content::SharedPattern(u"(?i)</(p|div|li|tr|h[1-6])\\s*>"),
        content::SharedPattern(u"<[^>]+>"),
    };
    const icu::UnicodeString replacements[] = {u"", u"", u"\n", u"\n", u" "};
    const char* pieces[] = {"<", ">", "/", "style", "STYLE", "script", "br", "BR", " ", "p", "div", "h1", "x",
        "\u017Ftyle", "\uFB06yle", "\n", "&amp;"};
    std::mt19937 random(3);
    for (int i = 0; i < 5000; ++i) {
        std::string html;
        for (size_t n = random() % 12; n > 0; --n)
            html += pieces[random() % std::size(pieces)];
        icu::UnicodeString expected = content::toUnicode(html);
        for (size_t step = 0; step < std::size(steps); ++step)
            expected = steps[step].replaceAll(expected, replacements[step]);
        std::string expectedText = content::toUTF8(expected);
        for (auto [from, to] : {std::pair {"&nbsp;", " "}, {"&amp;", "&"}}) {
            for (size_t at = expectedText.find(from); at != std::string::npos; at = expectedText.find(from, at + 1))
                expectedText.replace(at, std::string_view(from).size(), to);
        }
        ASSERT_EQ(EmailContent::htmlToText(html), EmailContent::collapseWhitespace(expectedText)) << "[" << html << "]";
    }
}

} // namespace
} // namespace velmora
