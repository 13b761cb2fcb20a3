/*
 * Covers body text extraction. decodeEntity picks the readable text of a message and reports
 * whether it came from HTML, and htmlToText applies a fixed set of tag and entity rewrites.
 * collapseWhitespace trims lines and limits blank lines, and parameter reads one value from a
 * header such as Content-Type. alternative builds a multipart/alternative message with a preamble
 * and two parts, so the choice between plain text and HTML can be tested in either order.
 */
#include "content/EmailContent.h"
#include "content/ContentFixtures.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::message;

// The preamble before the first delimiter must be skipped rather than read as text.
std::string alternative(const std::string& first, const std::string& second)
{
    return message("Content-Type: multipart/alternative; boundary=\"b\"",
        "preamble\r\n--b\r\n" + first + "\r\n--b\r\n" + second + "\r\n--b--\r\n");
}

const std::string plainPart = "Content-Type: text/plain\r\n\r\nplain words";
const std::string htmlPart = "Content-Type: text/html\r\n\r\n<p>html words</p>";

// Plain text wins over HTML in either order. HTML is used, with the flag set to true, only when no
// non-blank plain part exists, and a text part marked as an attachment never supplies text.
// Whitespace is collapsed, a missing Content-Type counts as text/plain, undecodable base64 is
// shown as is, and bad UTF-8 bytes become U+FFFD.
TEST(DecodeEntity, ChoosesTheReadableText)
{
    const struct {
        const char* name;
        std::string raw;
        EntityResult expected;
    } cases[] = {
        {"plain before html", alternative(plainPart, htmlPart), {"plain words", false}},
        {"plain after html", alternative(htmlPart, plainPart), {"plain words", false}},
        {"only html", alternative(htmlPart, "Content-Type: image/png\r\n\r\nxx"), {"html words", true}},
        {"empty plain then html", alternative("Content-Type: text/plain\r\n\r\n   \r\n", htmlPart),
            {"html words", true}},
        {"plain attachment gives no text",
            alternative("Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nsecret", htmlPart),
            {"html words", true}},
        {"no content type is plain", message("Subject: x", "  hello   there  "), {"hello there", false}},
        {"image without boundary", message("Content-Type: image/png", "abc"), {"", false}},
        {"base64 body with line breaks",
            message("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64", "aGVsbG8g\r\nd29ybGQ=\r\n"),
            {"hello world", false}},
        {"invalid base64 shown raw", message("Content-Transfer-Encoding: BASE64", "not*base64"),
            {"not*base64", false}},
        {"quoted-printable soft break",
            message("Content-Transfer-Encoding: quoted-printable", "caf=C3=A9=\r\nau lait"), {"caféau lait", false}},
        // Found by fuzzing: an empty body was searched through a null pointer.
        {"multipart header without body", "Content-Type: multipart/mixed; boundary=b", {"", false}},
        {"boundary without delimiter", message("Content-Type: multipart/mixed; boundary=zz", "text"), {"", false}},
        {"invalid utf-8 replaced", message("Subject: x", "caf\xE9"), {"caf\uFFFD", false}},
        {"attached message read through",
            message("Content-Type: message/rfc822\r\nContent-Disposition: attachment",
                "Subject: inner\r\n\r\ninner text"),
            {"inner text", false}},
        {"other attachment has no text", message("Content-Disposition: attachment", "hidden"), {"", false}},
        {"empty message", "", {"", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailContent::decodeEntity(c.raw), c.expected) << c.name;
}

// Only the Latin-1 fixture is read from HTML, so only it reports true.
TEST(DecodeEntity, ReadsTheFixtureMessages)
{
    EXPECT_EQ(EmailContent::decodeEntity(testing::contentFixture("multipart-report.eml")),
        (EntityResult {"Hello Bob,\n\nthe café draft is attached.", false}));
    EXPECT_EQ(EmailContent::decodeEntity(testing::contentFixture("forwarded-message.eml")),
        (EntityResult {"Photos from the beach.", false}));
    EXPECT_EQ(EmailContent::decodeEntity(testing::contentFixture("html-latin1.eml")),
        (EntityResult {"One\nTwo & three", true}));
}

// Script and style blocks are dropped with their content, and tag names match regardless of case.
// Block ends become line breaks and inline tags become a space. "&amp;lt;" ends as "<", so "&amp;"
// is decoded before "&lt;", while "&eacute;" and "&#233;" stay as written. An unclosed block loses
// only its tag, anything between "<" and ">" is removed, and a "<" with no ">" is kept.
TEST(HtmlToText, AppliesTheFixedRewrites)
{
    const struct {
        std::string html;
        std::string expected;
    } cases[] = {
        {"<p>One</p><p>Two &amp; three</p><script>x()</script>", "One\nTwo & three"},
        {"<STYLE type=x>a{}</Style>Text", "Text"},
        {"a<br>b<BR />c", "a\nb\nc"},
        {"<div>a</div >\n\n\n\n<div>b</DIV>", "a\n\nb"},
        {"&amp;lt; &quot;q&quot; &#39;s&#39; &gt; &nbsp;x &eacute; &#233;", "< \"q\" 's' > x &eacute; &#233;"},
        {"<span>a</span><span>b</span>", "a b"},
        {"unclosed <style> and <script> and <b", "unclosed and and <b"},
        {"a < b > c", "a c"},
        {"x\r\ny", "x\n\ny"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailContent::htmlToText(c.html), c.expected) << c.html;
}

// Each line is trimmed and runs of spaces and tabs become one space. Three or more line breaks
// shrink to one blank line. U+00A0 counts as a space and U+2028 counts as a line break.
TEST(CollapseWhitespace, KeepsAtMostOneBlankLine)
{
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"\n\n  a \t  b  \n\n\n\n\n\nc\n\n", "a b\n\nc"},
        {" \t\n \u00A0\n", ""},
        {"a\u2028b", "a\nb"},
        {"  indented\n\tline", "indented\nline"},
        {"a\n\nb", "a\n\nb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailContent::collapseWhitespace(c.text), c.expected) << c.text;
}

// Names match regardless of case, spaces around "=" are allowed, and quotes are removed. A name
// must match whole, so "name" misses "filename" and "filename" misses "filename*", and a starred
// value comes back undecoded.
TEST(Parameter, FindsQuotedAndBareValues)
{
    EXPECT_EQ(EmailContent::parameter("boundary", "multipart/mixed; BOUNDARY = \"a b\""), "a b");
    EXPECT_EQ(EmailContent::parameter("name", "image/png; name=Logo.PNG; x=y"), "Logo.PNG");
    EXPECT_EQ(EmailContent::parameter("name", "attachment; filename=a.txt"), std::nullopt);
    EXPECT_EQ(EmailContent::parameter("filename*", "attachment; filename*=utf-8''a.txt"), "utf-8''a.txt");
    EXPECT_EQ(EmailContent::parameter("filename", "attachment; filename*=utf-8''a.txt"), std::nullopt);
    EXPECT_EQ(EmailContent::parameter("name", "text/plain"), std::nullopt);
}

} // namespace
} // namespace velmora
