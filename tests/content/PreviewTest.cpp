/*
 * Checks that EmailPreview::firstLine takes the first non-empty line of a message's readable text
 * with its inner spaces collapsed, cuts it to 180 characters, and falls back to "(No preview
 * available)" when the text is blank or the message is only an attachment. Two fixtures cover an
 * HTML body and a plain-text alternative.
 */
#include "content/EmailContent.h"
#include "content/ContentFixtures.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::message;

TEST(Preview, TakesTheFirstNonEmptyLineCutTo180Characters)
{
    const std::string longLine(500, 'x');
    // "e" with a combining acute accent is one character of two code points.
    std::string accented;
    // The 200 pairs are 400 code points. The expected cut keeps 180 pairs, 360 code points, so a
    // cut that counted code points would stop after 90 pairs.
    for (int i = 0; i < 200; ++i)
        accented += "e\u0301";
    std::string accented180;
    for (int i = 0; i < 180; ++i)
        accented180 += "e\u0301";
    const struct {
        const char* name;
        std::string raw;
        std::string expected;
    } cases[] = {
        {"first line", message("Subject: x", "\r\n\r\n  first   line \r\nsecond"), "first line"},
        {"long line cut", message("Subject: x", longLine), std::string(180, 'x')},
        {"characters not code points", message("Subject: x", accented), accented180},
        {"empty text", message("Subject: x", " \r\n "), "(No preview available)"},
        {"attachment only", message("Content-Type: application/pdf", "%PDF"), "(No preview available)"},
        {"html", testing::contentFixture("html-latin1.eml"), "One"},
        {"plain alternative", testing::contentFixture("multipart-report.eml"), "Hello Bob,"},
    };
    // Each case carries its name into the failure message, so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(EmailPreview::firstLine(c.raw), c.expected) << c.name;
}

} // namespace
} // namespace velmora
