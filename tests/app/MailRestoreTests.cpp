#include "app/MailRestore.h"
#include "content/EmailContent.h"

#include <gtest/gtest.h>

using namespace velmora;

// What a restore tells the target's copies apart by: the Message-ID field of
// the header only, in any case, CR LF or LF, unfolded; and the size.
TEST(MailRestore, StoredMessagesAreKnownBySizeAndTheirMessageIDField)
{
    struct Case {
        const char* message;
        const char* field;
    };
    for (const Case& c : std::vector<Case> {
             {"Subject: a\r\nMessage-ID: <a@x>\r\n\r\nbody", "<a@x>"},
             {"message-id:<b@x>\nSubject: b\n\nbody", "<b@x>"},
             {"Message-ID:\r\n <folded@x>\r\n\r\n", "<folded@x>"},
             {"Message-ID: not well formed\r\n\r\n", "not well formed"},
             {"Subject: c\r\n\r\nMessage-ID: <in the body>\r\n", ""},
             {"", ""},
         })
        EXPECT_EQ(EmailContent::messageIDField(c.message), c.field) << c.message;
    EXPECT_NE(storedMessageKey(10, "<a@x>"), storedMessageKey(11, "<a@x>"));
    EXPECT_NE(storedMessageKey(10, "<a@x>"), storedMessageKey(10, "<b@x>"));
}
