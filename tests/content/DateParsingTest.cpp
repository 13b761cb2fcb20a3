/*
 * Checks parseDate, which turns message date text into a Date or gives nullopt. The cases cover
 * day names, comments, folding whitespace, two-digit years, numeric and named zones, and a default
 * zone for dates without one.
 */
#include "content/EmailContent.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Seconds since 1970 for the reference time used throughout; the other expectations are offsets
// from it, so EST adds 5 * 3600.
constexpr double march5th2024At0915UTC = 1709630100;

// Comments may nest, seconds may be left out, "+01:00" is read like "+0100", and zone names match
// regardless of case. A date without a zone reads as UTC. The two-digit years 49 and 50 expand to
// different centuries, one giving a positive count and the other a negative one.
TEST(ParseDate, ReadsEveryAcceptedForm)
{
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"Tue, 5 Mar 2024 09:15:00 +0000 (UTC)", march5th2024At0915UTC},
        {"5 Mar 24 09:15 GMT", march5th2024At0915UTC},
        {"Tuesday,  5 Mar 2024 10:15:00 +01:00", march5th2024At0915UTC},
        {"5 Mar 2024 09:15:00 EST", march5th2024At0915UTC + 5 * 3600},
        {"5 Mar 2024 09:15:00 est", march5th2024At0915UTC + 5 * 3600},
        {"05 Mar 2024 04:15 -0500", march5th2024At0915UTC},
        {"5 Mar 2024 09:15:00", march5th2024At0915UTC},
        {"5 Mar 2024 09:15", march5th2024At0915UTC},
        {"Tue, 5 Mar 2024 09:15:00 +0000 (comment (nested))", march5th2024At0915UTC},
        {"5\tMar\n2024   09:15:00 +0000", march5th2024At0915UTC},
        {"5 Mar 49 09:15 +0000", 2498548500},
        {"5 Mar 50 09:15 +0000", -625675500},
        {"5 Mar 2024 09:15:00 NZDT", march5th2024At0915UTC - 13 * 3600},
        // A comment first becomes a leading space, so the day name stays.
        {"(x) Tue, 5 Mar 2024 09:15:00 +0000", std::nullopt},
        // A zone name outside the table leaves text no form reads whole.
        {"5 Mar 2024 09:15:00 MSK", std::nullopt},
        {"2024-03-05T09:15:00Z", std::nullopt},
        {"", std::nullopt},
        {"32 Mar 2024 09:15:00 +0000", std::nullopt},
        {"5 Mar 2024 25:15:00 +0000", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = EmailContent::parseDate(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->secondsSince1970(), *c.expected) << c.text;
        }
    }
    EXPECT_EQ(EmailContent::parseDate(std::nullopt), std::nullopt);
}

TEST(ParseDate, ReadsAZonelessDateInTheDefaultZone)
{
    // The default zone applies only when the text has no zone; an explicit +0000 overrides it.
    auto parsed = EmailContent::parseDate("5 Mar 2024 09:15:00", TimeZoneOffset {-5 * 3600});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->secondsSince1970(), march5th2024At0915UTC + 5 * 3600);
    parsed = EmailContent::parseDate("5 Mar 2024 09:15:00 +0000", TimeZoneOffset {-5 * 3600});
    EXPECT_EQ(parsed->secondsSince1970(), march5th2024At0915UTC);
}

TEST(ParseDate, StaysLinearOnDeeplyNestedComments)
{
    // 200000 opening parentheses followed by as many closing ones form one deeply nested comment,
    // which must be removed whole so the date stays readable.
    std::string text = "5 Mar 2024 09:15:00 +0000 " + std::string(200000, '(') + std::string(200000, ')');
    auto parsed = EmailContent::parseDate(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->secondsSince1970(), march5th2024At0915UTC);
}

} // namespace
} // namespace velmora
