/*
 * Checks how EmailContent finds attachments in a raw message. collectAttachments walks the MIME
 * tree, decodes each attachment's name and data, and names unnamed ones "attachment-n";
 * hasAttachment must agree with whether that list is empty. Found reduces each EmailAttachment to
 * name, type and data, so lists compare without the random ids. The nesting tests build chains of
 * attached messages or multiparts to show that parsing stops at maximumNestingDepth and that
 * copied data stays bounded.
 */
#include "content/EmailContent.h"
#include "content/ContentFixtures.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace velmora {
namespace {

using testing::message;

// Leaves out the id, which collectAttachments makes anew on each call, so two runs over one
// message compare equal.
struct Found {
    std::string filename;
    std::string mediaType;
    std::string data;
    bool operator==(const Found&) const = default;
};

std::vector<Found> found(const std::string& raw)
{
    std::vector<Found> result;
    for (const auto& attachment : EmailContent::collectAttachments(raw))
        result.push_back({attachment.filename, attachment.mediaType, attachment.data});
    return result;
}

TEST(CollectAttachments, NamesAndDecodesEachAttachment)
{
    // The unnamed part is third in the list and becomes "attachment-3", so the number follows the
    // position among all attachments, named ones included.
    EXPECT_EQ(found(testing::contentFixture("multipart-report.eml")),
        (std::vector<Found> {
            {"report.pdf", "application/pdf", "%PDF-1.4\n%%EOF\n"},
            {"Logo.PNG", "image/png", "\x89PNG\r\n\x1A\n"},
            {"attachment-3", "application/octet-stream", "raw bytes"},
        }));
}

// The attached message is listed itself as holiday.eml with type message/rfc822. Its own
// attachment, beach.jpg, follows it, decoded to bytes that include a NUL.
TEST(CollectAttachments, FollowsAnAttachedMessageWithItsOwnAttachments)
{
    auto attachments = found(testing::contentFixture("forwarded-message.eml"));
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].filename, "holiday.eml");
    EXPECT_EQ(attachments[0].mediaType, "message/rfc822");
    EXPECT_EQ(attachments[1].filename, "beach.jpg");
    EXPECT_EQ(attachments[1].data, std::string("\xFF\xD8\xFF\xE0\x00\x10", 6));
}

// A part counts when its disposition says attachment, matched regardless of case as "ATTACHMENT"
// shows, or when its type carries a name. The type is lower-cased and the name trimmed, and a
// blank name falls back to the numbered form. Base64 that fails to decode keeps its raw text, and
// nested multiparts number attachments across the whole message.
TEST(CollectAttachments, DecidesWhatCountsAsAnAttachment)
{
    const struct {
        const char* name;
        std::string raw;
        std::vector<Found> expected;
    } cases[] = {
        {"plain body", message("Content-Type: text/plain", "hi"), {}},
        {"plain text attachment", message("Content-Disposition: ATTACHMENT", "hi"), {{"attachment-1", "text/plain", "hi"}}},
        {"inline with a name", message("Content-Type: Image/PNG; name=\" a.png \"", "x"), {{"a.png", "image/png", "x"}}},
        {"blank name numbered", message("Content-Disposition: attachment; filename=\"  \"", "x"),
            {{"attachment-1", "text/plain", "x"}}},
        {"encoded-word file name", message("Content-Disposition: attachment; filename=\"=?utf-8?Q?R=C3=A9SUM=C3=89.txt?=\"", "x"),
            {{"résumé.txt", "text/plain", "x"}}},
        {"invalid base64 kept raw", message("Content-Disposition: attachment\r\nContent-Transfer-Encoding: base64", "**"),
            {{"attachment-1", "text/plain", "**"}}},
        {"multipart inside multipart",
            message("Content-Type: multipart/mixed; boundary=a",
                "--a\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Disposition: attachment\r\n\r\n1\r\n--b--\r\n--a\r\n"
                "Content-Disposition: attachment\r\n\r\n2\r\n--a--"),
            {{"attachment-1", "text/plain", "1"}, {"attachment-2", "text/plain", "2"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(found(c.raw), c.expected) << c.name;
        EXPECT_EQ(EmailContent::hasAttachment(c.raw), !c.expected.empty()) << c.name;
    }
}

// The two-argument form appends to an existing list and continues the numbering from it, so the
// second unnamed attachment gets "attachment-2". Every call draws new ids, even for the same
// message.
TEST(CollectAttachments, AppendsToTheListAndMakesFreshIds)
{
    const std::string raw = message("Content-Disposition: attachment", "x");
    std::vector<EmailAttachment> list = EmailContent::collectAttachments(raw);
    EmailContent::collectAttachments(raw, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].filename, "attachment-2");
    EXPECT_NE(list[0].id, list[1].id);
    EXPECT_NE(EmailContent::collectAttachments(raw)[0].id, EmailContent::collectAttachments(raw)[0].id);

    // Equal and hashed alike over all four fields.
    EmailAttachment copy = list[0];
    EXPECT_EQ(copy, list[0]);
    EXPECT_EQ(std::hash<EmailAttachment>()(copy), std::hash<EmailAttachment>()(list[0]));
    // Changing only the data breaks equality, and the two list entries, which differ in id and
    // name, hash into a set of two.
    copy.data += "x";
    EXPECT_NE(copy, list[0]);
    EXPECT_EQ(std::unordered_set<EmailAttachment>(list.begin(), list.end()).size(), 2u);
}

// Each level wraps the previous message as an attached message.
std::string nestedMessages(int levels)
{
    // The innermost attachment is named deepest.txt so the tests can tell whether the walk reached
    // the bottom.
    std::string raw = message("Content-Disposition: attachment; filename=deepest.txt", "bottom");
    for (int i = 0; i < levels; ++i)
        raw = message("Content-Type: message/rfc822\r\nContent-Disposition: attachment", raw);
    return raw;
}

// The outermost level uses boundary b(levels-1) and the innermost uses b0, which is why the
// closing delimiters are written from b0 outward. For levels 2 the result is b1 around b0 around
// the text part, closed by "--b0--" and then "--b1--".
std::string nestedMultiparts(int levels)
{
    std::string opening;
    std::string closing;
    for (int i = levels - 1; i >= 0; --i)
        opening += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
    for (int i = 0; i < levels; ++i)
        closing += "\r\n--b" + std::to_string(i) + "--";
    return opening + message("Content-Type: text/plain", "bottom") + closing;
}

// Multiparts exactly maximumNestingDepth deep still give the text, and one more level gives none.
// The message chains end in an attachment, which gives no text, so decodeEntity is empty for them.
// collectAttachments reaches deepest.txt at limit wraps and loses it at limit + 1.
TEST(Nesting, StopsAtTheDepthLimitInsteadOfExhaustingTheStack)
{
    const int limit = EmailContent::maximumNestingDepth;
    EXPECT_EQ(EmailContent::decodeEntity(nestedMultiparts(limit)).text, "bottom");
    EXPECT_EQ(EmailContent::decodeEntity(nestedMultiparts(limit + 1)).text, "");
    EXPECT_EQ(EmailContent::decodeEntity(nestedMessages(limit - 1)).text, "");
    EXPECT_EQ(EmailContent::collectAttachments(nestedMessages(limit)).back().filename, "deepest.txt");
    EXPECT_NE(EmailContent::collectAttachments(nestedMessages(limit + 1)).back().filename, "deepest.txt");

    // Far beyond the limit: no crash, no text, a bounded list.
    const std::string deep = nestedMultiparts(20000);
    EXPECT_EQ(EmailContent::decodeEntity(deep).text, "");
    EXPECT_EQ(EmailPreview::firstLine(deep), "(No preview available)");
    EXPECT_TRUE(EmailContent::collectAttachments(deep).empty());
}

TEST(Nesting, BoundsTheDataCopiedForAttachedMessagesWithinMessages)
{
    // Each level repeats the whole megabyte below it; listing all 60 levels
    // would hold 60 MB of copies for a 1 MB message.
    const std::string payload(1 << 20, 'x');
    std::string raw = message("Content-Disposition: attachment; filename=deepest.txt", payload);
    for (int i = 0; i < 60; ++i)
        raw = message("Content-Type: message/rfc822\r\nContent-Disposition: attachment", raw);

    auto attachments = EmailContent::collectAttachments(raw);
    size_t copied = 0;
    for (const auto& attachment : attachments)
        copied += attachment.data.size();
    EXPECT_FALSE(attachments.empty());
    // Fewer than 60 entries shows the listing stops before every level is copied. The total copied
    // bytes must stay under four times the message plus 16 MiB.
    EXPECT_LT(attachments.size(), 60u);
    EXPECT_LE(copied, raw.size() * 4 + (16u << 20));
    // hasAttachment still answers true although the listing was cut short.
    EXPECT_TRUE(EmailContent::hasAttachment(raw));

    // Reading the text needs no copies for 7bit attached messages, so the chain is read to the bottom.
    std::string text = message("Content-Type: text/plain", "bottom");
    for (int i = 0; i < 60; ++i)
        text = message("Content-Type: message/rfc822\r\nContent-Disposition: attachment", text);
    EXPECT_EQ(EmailContent::decodeEntity(text).text, "bottom");
}

} // namespace
} // namespace velmora
