// The one-pass replacements of backtracking patterns must find exactly what
// the patterns find; random short texts over the characters that matter
// compare them with ICU itself.
#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/MessageDate.h"
#include "content/SharedPattern.h"
#include "content/SummaryParts.h"
#include "content/TextScanning.h"
#include "ContentFixtures.h"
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
        "\u017Ftyle", "\uFB06yle", "\n", "\n", "\n", "&amp;", "</style>", "</script>", "<br>", "</p>", "a b"};
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        std::string html;
        for (size_t n = random() % 24; n > 0; --n)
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
        // A preview takes the text a piece at a time; tiny pieces cut it everywhere.
        std::string expectedLine = content::firstCollapsedLine(EmailContent::htmlToText(html));
        for (size_t pieceSize : {1, 3, 8})
            ASSERT_EQ(content::firstHtmlLine(html, pieceSize), expectedLine) << "[" << html << "] " << pieceSize;
    }
    // Blocks and tags that run past a line break are never cut.
    for (const char* html : {"<style>x</script>\n</style>y", "<script>x</style>\n</script>y", "<b\n>y",
             "<a <br>\n>y", "<<style></style>s\n</script>y"}) {
        std::string text = html + std::string(64, 'z'); // long enough to be cut
        EXPECT_EQ(content::firstHtmlLine(text, 1), content::firstCollapsedLine(EmailContent::htmlToText(text))) << html;
    }
}

// The summary reads a message once; it must give what the separate reads give.
void expectSummaryMatchesSeparateReads(const std::string& raw)
{
    const Date fallback(1'000'000.0);
    MessageSummary summary = EmailContent::summary(raw, fallback);
    ASSERT_EQ(summary.metadata, EmailContent::metadata(raw, fallback)) << "[" << raw << "]";
    ASSERT_EQ(summary.hasAttachment, EmailContent::hasAttachment(raw)) << "[" << raw << "]";
    ASSERT_EQ(summary.deduplicationKey, EmailContent::deduplicationKey(raw)) << "[" << raw << "]";
    ASSERT_EQ(summary.preview, EmailPreview::firstLine(raw)) << "[" << raw << "]";
    // The preview's line is the first non-empty line of the whole readable text.
    const std::string text = EmailContent::decodeEntity(raw).text;
    std::string whole;
    for (std::string_view line : content::splitLines(text))
        if (!line.empty()) {
            whole = line;
            break;
        }
    ASSERT_EQ(content::firstLineOfText(content::decodeText(raw), raw.size()), whole) << "[" << raw << "]";
}

TEST(OnePassEquivalence, SummaryMatchesTheSeparateReads)
{
    for (const char* name : {"forwarded-message.eml", "html-latin1.eml", "multipart-report.eml"})
        expectSummaryMatchesSeparateReads(testing::contentFixture(name));
    const char* headers[] = {"Subject: a", "From: x@y", "Message-ID: <a@B.example>", "Date: Mon, 3 Jun 2024 10:00:00",
        "Received: by x; 3 Jun 2024 10:00:00 +0200", "Content-Type: text/html", "Content-Type: multipart/mixed; boundary=b",
        "Content-Disposition: attachment; filename=x.txt", "Content-Transfer-Encoding: quoted-printable"};
    const char* bodies[] = {"", " ", "\t", "\r", "\n", "\r\n", "\u2028", "\u00A0", "\u3000", "a", "b c", "=\r\n",
        "=20", "<p>", "</p>", "<br>", "<style>", "</style>", "&amp;", "--b", "--b--",
        "\r\nContent-Type: text/plain\r\n\r\n", "\r\nContent-Type: text/html\r\n\r\n", "\xC3", "\xFF"};
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::string header;
        for (size_t n = random() % 4; n > 0; --n)
            header += std::string(headers[random() % std::size(headers)]) + "\r\n";
        std::string body;
        for (size_t n = random() % 16; n > 0; --n)
            body += bodies[random() % std::size(bodies)];
        expectSummaryMatchesSeparateReads(header + "\r\n" + body);
    }
}

} // namespace
} // namespace velmora
