/*
 * Checks the pure text helpers behind IMAP commands and replies: quoting an argument, refusing
 * values with line breaks or NUL, the fixed wording of each connection error, telling a completed
 * command from a refused one, reading unsigned decimals and splitting a line into words. Each test
 * calls a free function or error factory directly with table-driven cases, so no server, socket or
 * session takes part.
 */
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(IMAPCommandText, QuotesWithBackslashAndDoubleQuoteEscapesOnly)
{
    // Only backslash and double quote gain a backslash, so pa"ss\word becomes "pa\"ss\\word".
    // Tabs, UTF-8 bytes and a brace group pass through unchanged, and the empty value still
    // becomes a pair of quotes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"user@example.com", R"("user@example.com")"},
        {"", R"("")"},
        {R"(pa"ss\word)", R"("pa\"ss\\word")"},
        {R"(\")", R"("\\\"")"},
        {"tab\there caf\xc3\xa9 {5}", "\"tab\there caf\xc3\xa9 {5}\""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(quoted(value, "value"), expected) << value;
}

TEST(IMAPCommandText, RefusesValuesThatWouldBreakTheCommandLine)
{
    // Each value holds a CR, an LF or a NUL. The last one is built with an explicit length of 8
    // because a C string literal would stop at the NUL. The first one, if it were sent, would end
    // the LOGIN line and start a second tagged command.
    for (std::string value : {std::string("a\r\nA0002 DELETE INBOX"), std::string("line\nfeed"),
             std::string("carriage\rreturn"), std::string("nul\0byte", 8)}) {
        try {
            quoted(value, "password");
            // Reaching this line means quoted returned instead of throwing, which counts as a
            // failure for that value.
            ADD_FAILURE() << "accepted " << value;
        } catch (const IMAPConnectionError& error) {
            EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::unsafeArgument);
            // With the label "password", every refused value gives this same sentence, whichever
            // of the three characters it holds.
            EXPECT_EQ(error.description(),
                "The password contains a line break or NUL character and cannot be sent to the IMAP server.");
        }
    }
}

TEST(IMAPConnectionErrorText, EachCaseHasItsFixedDescription)
{
    const std::vector<std::pair<IMAPConnectionError, std::string>> cases = {
        {IMAPConnectionError::serverRejected("A0002 NO nope"), "The IMAP server rejected the connection: A0002 NO nope"},
        {IMAPConnectionError::authenticationFailed("A0001 NO bad"), "IMAP login failed: A0001 NO bad"},
        {IMAPConnectionError::messageTooLarge(104857601), "Message is too large to archive safely (104857601 bytes)."},
        {IMAPConnectionError::invalidServer(), "The IMAP server address is invalid."},
        {IMAPConnectionError::timeout(), "The IMAP server did not respond in time."},
        {IMAPConnectionError::connectionClosed(), "The IMAP connection closed unexpectedly."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
    // Equality takes the server text into account: two timeouts match, while two rejections
    // carrying different lines do not.
    EXPECT_EQ(IMAPConnectionError::timeout(), IMAPConnectionError::timeout());
    EXPECT_NE(IMAPConnectionError::serverRejected("a"), IMAPConnectionError::serverRejected("b"));
}

TEST(IMAPCommandText, CompletionIsAnOKAnywhereInTheLastLine)
{
    // Only the final line decides. An OK standing as its own word anywhere in it counts as
    // success, even after NO. An earlier untagged OK does not rescue a final NO.
    EXPECT_TRUE(commandSucceeded({"* OK greeting", "A0001 OK done"}));
    EXPECT_TRUE(commandSucceeded({"A0001 NO [ALERT] not OK"}));
    EXPECT_FALSE(commandSucceeded({"* OK greeting", "A0001 NO denied"}));
    EXPECT_FALSE(commandSucceeded({"A0001 BAD"}));
    // OK glued to the tag is not a separate word, so it is not a success; an empty reply is not
    // one either.
    EXPECT_FALSE(commandSucceeded({"A0001OK"}));
    EXPECT_FALSE(commandSucceeded({}));
}

TEST(IMAPCommandText, DecimalsAreUnsignedAndFitSixtyFourBits)
{
    // The accepted range runs from 0 up to INT64_MAX. One past it, an overflowing value, a sign, a
    // leading space, a trailing letter and the empty string all give nullopt.
    EXPECT_EQ(parseDecimal("0"), 0);
    EXPECT_EQ(parseDecimal("4294967295"), 4294967295);
    EXPECT_EQ(parseDecimal("9223372036854775807"), INT64_MAX);
    for (const char* refused : {"", "-1", "+1", "1a", " 1", "9223372036854775808", "99999999999999999999999"})
        EXPECT_EQ(parseDecimal(refused), std::nullopt) << refused;
}

TEST(IMAPCommandText, WordsDropEmptyPieces)
{
    // Leading, trailing and repeated spaces yield no empty words.
    EXPECT_THAT(words("  * 12  EXISTS "), ::testing::ElementsAre("*", "12", "EXISTS"));
    EXPECT_THAT(words(""), ::testing::IsEmpty());
}

} // namespace
} // namespace velmora
