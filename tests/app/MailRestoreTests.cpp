#include "app/MailRestore.h"

#include <gtest/gtest.h>

using namespace velmora;

// The field the target's stored copies are told apart by: read from the
// header only, in any case, CR LF or LF.
TEST(MailRestore, TheMessageIDFieldComesFromTheHeaderOnly)
{
    struct Case {
        const char* message;
        const char* field;
    };
    for (const Case& c : std::vector<Case> {
             {"Subject: a\r\nMessage-ID: <a@x>\r\n\r\nbody", " <a@x>\r"},
             {"message-id:<b@x>\nSubject: b\n\nbody", "<b@x>"},
             {"Subject: c\r\n\r\nMessage-ID: <in the body>\r\n", ""},
             {"", ""},
         })
        EXPECT_EQ(messageIDField(c.message), c.field) << c.message;
    EXPECT_EQ(storedMessageKey(10, " <a@x>\r"), storedMessageKey(10, "<a@x>"));
    EXPECT_NE(storedMessageKey(10, "<a@x>"), storedMessageKey(11, "<a@x>"));
}
