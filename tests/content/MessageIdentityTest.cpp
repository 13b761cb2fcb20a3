/*
 * Checks messageID, which returns the trimmed Message-ID only when it is one bracketed token with
 * an at sign. It also checks deduplicationKey, which gives "message-id:" plus that value with the
 * domain lower-cased, or "sha256:" plus a digest of the raw message when no usable id exists.
 */
#include "content/EmailContent.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Wraps a Message-ID value in a minimal message that has a subject and a body.
std::string withMessageID(const std::string& value)
{
    return "Message-ID: " + value + "\r\nSubject: x\r\n\r\nbody\r\n";
}

// The value splits at the last at sign, and only the domain is lowered, non-ASCII letters
// included. An empty local part or domain is still returned by messageID but gets a digest key. A
// control character is the reverse: messageID rejects it, yet it still gets an id key. A value
// folded over two lines is rejected.
TEST(MessageIdentity, AppliesTheMessageIDAndKeyRules)
{
    const struct {
        const char* name;
        std::string raw;
        std::optional<std::string> messageID;
        std::optional<std::string> key; // absent: a digest key
    } cases[] = {
        {"plain", withMessageID("<abc@Example.COM>"), "<abc@Example.COM>", "message-id:<abc@example.com>"},
        {"local part keeps case", withMessageID("<Abc.123@Mail.Example.ORG>"), "<Abc.123@Mail.Example.ORG>",
            "message-id:<Abc.123@mail.example.org>"},
        {"last at sign splits", withMessageID("<a@b@C.D>"), "<a@b@C.D>", "message-id:<a@b@c.d>"},
        {"unicode domain lowered", withMessageID("<x@ÉXAMPLE.org>"), "<x@ÉXAMPLE.org>", "message-id:<x@éxample.org>"},
        {"empty local part", withMessageID("<@host>"), "<@host>", std::nullopt},
        {"empty domain", withMessageID("<abc@>"), "<abc@>", std::nullopt},
        {"no at sign", withMessageID("<abc>"), std::nullopt, std::nullopt},
        {"no brackets", withMessageID("abc@example.com"), std::nullopt, std::nullopt},
        {"folded over two lines", "Message-ID: <abc@\r\n example.com>\r\n\r\n", std::nullopt, std::nullopt},
        {"control character", withMessageID("<a\x01" "b@c>"), std::nullopt, "message-id:<a\x01" "b@c>"},
        {"missing", "Subject: x\r\n\r\n", std::nullopt, std::nullopt},
        {"surrounding space trimmed", withMessageID("   <a@B>  "), "<a@B>", "message-id:<a@b>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EmailContent::messageID(c.raw), c.messageID) << c.name;
        std::string key = EmailContent::deduplicationKey(c.raw);
        if (c.key) {
            EXPECT_EQ(key, *c.key) << c.name;
        } else {
            // rfind with position 0 checks only whether the key starts with "sha256:".
            EXPECT_EQ(key.rfind("sha256:", 0), 0u) << c.name << ": " << key;
        }
    }
}

TEST(MessageIdentity, DigestKeyCoversTheWholeMessage)
{
    const std::string raw = "Subject: no id\r\n\r\nbody";
    // printf "Subject: no id\r\n\r\nbody" | sha256sum
    EXPECT_EQ(EmailContent::deduplicationKey(raw),
        "sha256:" "ae2a9c25e1397d7ddca10c467f5f5c5a23a98d5c649d1f8862bd291f69caad42");
    std::string changed = raw;
    changed.back() = 'Y';
    // Changing the last byte changes the key, and a separate copy of the message gives the same
    // key.
    EXPECT_NE(EmailContent::deduplicationKey(changed), EmailContent::deduplicationKey(raw));
    EXPECT_EQ(EmailContent::deduplicationKey(std::string(raw)), EmailContent::deduplicationKey(raw));
}

} // namespace
} // namespace velmora
