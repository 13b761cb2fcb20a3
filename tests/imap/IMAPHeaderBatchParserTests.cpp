/*
 * Tests IMAPHeaderBatchParser::headers, which turns the lines of a header FETCH reply into
 * RemoteMessageHeader values for one folder. The parse and header helpers fix the folder and a
 * reference time, so each expected value is built in one call.
 */
#include "imap/IMAPHeaderBatchParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// The fallback date for messages whose Date field is missing or cannot be read.
const Date now(1'800'000'000);

RemoteMessageHeader header(std::int64_t uid, std::string subject, std::string sender, Date date)
{
    return {uid, "Archive/2024", std::move(subject), std::move(sender), date};
}

std::vector<RemoteMessageHeader> parse(const std::vector<std::string>& lines)
{
    return IMAPHeaderBatchParser::headers(lines, "Archive/2024", now);
}

TEST(IMAPHeaderBatchParser, ReadsSubjectSenderAndDateOfEachFetchedMessage)
{
    // The encoded word is decoded and the surrounding whitespace trimmed, and the folded
    // continuation line is dropped, not joined. Field names match in any case. An empty Subject
    // stays empty, and a missing From becomes Unknown sender.
    auto headers = parse({
        "* OK stray untagged line",
        "* 1 FETCH (UID 101 BODY[HEADER.FIELDS (DATE FROM SUBJECT)] {120}",
        "Subject: \t =?UTF-8?B?Q2Fmw6k=?= menu\t ",
        " folded continuation is ignored",
        "From: Ann <ann@example.com>",
        "Date: Mon, 1 Jan 2024 10:00:00 +0100",
        "",
        ")",
        "* 2 FETCH (BODY[HEADER.FIELDS (DATE FROM SUBJECT)] {40} UID 102",
        "SUBJECT:",
        "date: not a date at all",
        "",
        ")",
        "A0002 OK FETCH completed",
    });
    EXPECT_THAT(headers,
        ::testing::ElementsAre(header(101, "Caf\xc3\xa9 menu", "Ann <ann@example.com>", Date(1704099600)),
            header(102, "", "Unknown sender", now)));
}

TEST(IMAPHeaderBatchParser, MessagesWithoutAUIDAreReadButNotEmitted)
{
    auto headers = parse({
        "* 1 FETCH (FLAGS (\\Seen) BODY[HEADER.FIELDS (SUBJECT)] {20}",
        "Subject: no uid here",
        ")",
        "* 2 FETCH (UID x BODY[] {1}",
        "Subject: uid is not a number",
        "* 3 fetch (uid 7)",
        "A0002 OK",
    });
    // Message 1 has no UID and message 2's UID is not a number, so neither is emitted. Only the
    // bare fetch with uid 7 comes out, with the subject (No subject) because it carries no Subject
    // field at all.
    EXPECT_THAT(headers, ::testing::ElementsAre(header(7, "(No subject)", "Unknown sender", now)));
}

TEST(IMAPHeaderBatchParser, DatesWithoutAZoneAreTakenAsUTC)
{
    auto headers = parse({"* 1 FETCH (UID 1 BODY[] {1}", "Date: 1 Jan 2024 10:00:00", ")", "A0002 OK"});
    ASSERT_EQ(headers.size(), 1u);
    // 1704103200 is 1704067200 for midnight plus 36000 seconds, which is 10:00 read as UTC.
    EXPECT_EQ(headers[0].date, Date(1704103200));
}

} // namespace
} // namespace velmora
