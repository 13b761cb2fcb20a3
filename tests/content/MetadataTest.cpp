/*
 * Checks metadata, which reads subject, sender and date from the header block with fixed
 * fallbacks. It also checks deliveryTimeZone, which reads the zone at the end of a Received date.
 * The date comes from Date, else from the lowest parseable Received line, else from the given
 * fallback. A Date without a zone is read in the zone of the lowest Received line.
 */
#include "content/EmailContent.h"
#include "content/MessageDate.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr double march5th2024At0915UTC = 1709630100;
// Passed as the fallback date; cases that expect it compare against its secondsSince1970.
const Date fallback(123456);

EmailHeaderMetadata metadataOf(const std::string& raw)
{
    return EmailContent::metadata(raw, fallback);
}

// Field names match regardless of case, the last Subject wins, and folded lines join with one
// space. Lines before the first field or without a colon are skipped. The header block ends at the
// first CR LF CR LF found anywhere, else at the first LF LF, and U+2028 also ends a header line. A
// blank subject or a missing sender gives the fixed placeholder.
TEST(Metadata, ReadsSubjectAndSenderWithFallbacks)
{
    const struct {
        const char* name;
        std::string raw;
        const char* subject;
        const char* sender;
    } cases[] = {
        {"plain", "From: Ann <ann@example.org>\r\nSubject: Hello\r\n\r\nBody", "Hello", "Ann <ann@example.org>"},
        {"no blank line", "From: a@b\nSubject: Only headers", "Only headers", "a@b"},
        {"empty subject and no sender", "Subject:   \r\n\r\n", "(No subject)", "(Unknown sender)"},
        {"last subject wins", "Subject: one\nSubject: two\n\n", "two", "(Unknown sender)"},
        {"folded subject", "Subject: part one\r\n\tpart two\r\n\r\n", "part one part two", "(Unknown sender)"},
        {"encoded subject", "Subject: =?UTF-8?Q?Caf=C3=A9?=\n\n", "Café", "(Unknown sender)"},
        {"upper-case names", "SUBJECT: x\nFROM: y\n\n", "x", "y"},
        {"continuation before any field dropped", " lost\nSubject: kept\n\n", "kept", "(Unknown sender)"},
        {"line without colon ignored", "garbage\nSubject: s\n\n", "s", "(Unknown sender)"},
        {"invalid utf-8 replaced", "Subject: caf\xE9\n\n", "caf\uFFFD", "(Unknown sender)"},
        {"header after LF LF is body", "Subject: a\n\nSubject: b\n", "a", "(Unknown sender)"},
        // CR LF CR LF is looked for first, anywhere in the message.
        {"CRLF blank line preferred", "Subject: a\n\nSubject: b\r\n\r\n", "b", "(Unknown sender)"},
        {"unicode line separator splits", "Subject: a\u2028From: b\n\n", "a", "b"},
    };
    for (const auto& c : cases) {
        auto metadata = metadataOf(c.raw);
        EXPECT_EQ(metadata.subject, c.subject) << c.name;
        EXPECT_EQ(metadata.sender, c.sender) << c.name;
    }
}

// The date in a Received line is taken after the semicolon, and a line without one is skipped. The
// zoneless Date is read in the -0500 of lowerReceived, which adds five hours. When the lowest
// Received line cannot be parsed, the upper line's timestamp is used.
TEST(Metadata, ChoosesTheDateFromDateReceivedOrFallback)
{
    const std::string lowerReceived = "Received: from b by c; 5 Mar 2024 09:15:00 -0500\r\n";
    const std::string upperReceived = "Received: from a by b; Wed, 6 Mar 2024 00:00:00 +0000\r\n";
    const struct {
        const char* name;
        std::string raw;
        double expected;
    } cases[] = {
        {"date with zone", "Date: 5 Mar 2024 09:15:00 EST\r\n\r\n", march5th2024At0915UTC + 5 * 3600},
        {"zoneless date without received is UTC", "Date: 5 Mar 2024 09:15:00\r\n\r\n", march5th2024At0915UTC},
        {"zoneless date read in the delivery zone", lowerReceived + "Date: 5 Mar 2024 09:15:00\r\n\r\n",
            march5th2024At0915UTC + 5 * 3600},
        {"no date: lowest received", upperReceived + lowerReceived + "\r\n", march5th2024At0915UTC + 5 * 3600},
        {"no date: unparseable lowest falls to upper", upperReceived + "Received: from x; never\r\n\r\n",
            1709683200},
        {"received without semicolon skipped", "Received: from x 5 Mar 2024 09:15:00 +0000\r\n\r\n",
            fallback.secondsSince1970()},
        {"bad date and nothing else", "Date: someday\r\n\r\n", fallback.secondsSince1970()},
        {"bad date falls to received", "Date: someday\r\n" + lowerReceived + "\r\n",
            march5th2024At0915UTC + 5 * 3600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metadataOf(c.raw).date.secondsSince1970(), c.expected) << c.name;
}

// Accepts +hhmm, +hh:mm and named zones regardless of case, ignoring a trailing comment and
// spaces. An unknown name, an offset above +1800, minutes of 60 or more, or a comment with nested
// parentheses gives 0.
TEST(DeliveryTimeZone, ReadsTheZoneAtTheEndOfAReceivedDate)
{
    const struct {
        std::optional<std::string_view> text;
        int seconds;
    } cases[] = {
        {std::nullopt, 0},
        {"5 Mar 2024 09:15:00 +0100", 3600},
        {"5 Mar 2024 09:15:00 +01:00", 3600},
        {"5 Mar 2024 09:15:00 BST", 3600},
        {"5 Mar 2024 09:15:00 bst", 3600},
        {"5 Mar 2024 09:15:00 -0530 (IST)  ", -(5 * 3600 + 30 * 60)},
        {"5 Mar 2024 09:15:00 -0500 (comment (with) parens)", 0},
        {"5 Mar 2024 09:15:00 MSK", 0},
        {"5 Mar 2024 09:15:00 +2500", 0},
        {"5 Mar 2024 09:15:00 +1960", 0},
        {"5 Mar 2024 09:15:00 +2330", 0},
        {"5 Mar 2024 09:15:00 +1800", 18 * 3600},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content::deliveryTimeZone(c.text).secondsFromGMT, c.seconds) << c.text.value_or("(absent)");
}

TEST(DeliveryTimeZone, StaysLinearOnLongWordsInAComment)
{
    // A 300000-letter comment followed by an unbalanced ")x)" must not slow the zone lookup, and
    // the tail leaves no zone, so the result is 0.
    std::string text = "5 Mar 2024 09:15:00 +0100 (" + std::string(300000, 'a') + ")x)";
    EXPECT_EQ(content::deliveryTimeZone(text).secondsFromGMT, 0);
}

} // namespace
} // namespace velmora
