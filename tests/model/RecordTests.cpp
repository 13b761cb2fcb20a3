/*
 * Unit tests for the model's value types. They cover UUID text form and parsing, Date conversion
 * between epochs and ISO 8601, the fallback order of an account's display name, and how folder
 * paths split at their delimiter. The JSON tests check the exact keys written, which optional keys
 * are left out, and which malformed input must throw JSONDecodingError. ArchiveStatus equality and
 * the lossy UTF-8 and whitespace helpers in text are tested last.
 */
#include "model/ArchiveFolder.h"
#include "model/ArchiveStatus.h"
#include "model/ArchivedMessage.h"
#include "model/JSONDecoding.h"
#include "model/MailAccount.h"
#include "model/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using nlohmann::json;

namespace {

const UUID accountID = *UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

ArchivedMessage sampleMessage()
{
    return {*UUID::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7"), "Héllo", "Ann <a@x.org>", Date(1714558830.5),
        "INBOX/Trips", true, "Preview", "/archive/messages/INBOX/Trips/7.eml", "message-id:a@x.org"};
}

} // namespace

TEST(UUID, TextFormIsUpperCaseAndParsesEitherCase)
{
    EXPECT_EQ(UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e")->text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Empty, one digit short, a letter in place of a hyphen, and a non-hex digit must all be
    // rejected.
    for (const char* bad : {"", "0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5BXD9CB-469F-A165-70867728950E",
             "0F8FAD5B-D9CB-469F-A165-70867728950G"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    UUID a = UUID::random(), b = UUID::random();
    EXPECT_NE(a, b);
    // Index 14 is the version digit, and random UUIDs carry version 4.
    EXPECT_EQ(a.text()[14], '4');
    EXPECT_EQ(UUID::parse(a.text()), a);
}

TEST(Date, ConvertsBetweenEpochsAndISO8601)
{
    // The 2001 reference point is 978307200 seconds after the Unix epoch.
    Date date = Date::fromSecondsSince2001(0);
    EXPECT_EQ(date.secondsSince1970(), 978307200.0);
    EXPECT_EQ(Date(1714558830).iso8601(), "2024-05-01T10:20:30Z");
    // Fractional seconds are truncated, not rounded, in the text form.
    EXPECT_EQ(Date(1714558830.9).iso8601(), "2024-05-01T10:20:30Z");
    EXPECT_EQ(Date(-1).iso8601(), "1969-12-31T23:59:59Z");
    EXPECT_EQ(Date::fromISO8601("2024-05-01T10:20:30Z"), Date(1714558830));
    // An offset is applied: 11:20:30 at +01:00 is the same instant as 10:20:30Z.
    EXPECT_EQ(Date::fromISO8601("2024-05-01T11:20:30+01:00"), Date(1714558830));
    EXPECT_EQ(Date::fromISO8601("2024-05-01T10:20:30.5Z"), Date(1714558830.5));
    // Rejected in order: date only, no zone, month 13, and trailing text after the zone.
    for (const char* bad : {"", "2024-05-01", "2024-05-01T10:20:30", "2024-13-01T10:20:30Z", "2024-05-01T10:20:30Zx"})
        EXPECT_FALSE(Date::fromISO8601(bad)) << bad;
}

TEST(MailAccount, DisplayNameFallsBackToAddressThenPlaceholder)
{
    struct Case {
        std::string name, address, expected;
    };
    // A name that is not blank is returned untrimmed. A blank name, including a no-break space,
    // falls back to the address exactly as stored. When both are blank, even with an em space, the
    // placeholder is used.
    for (const Case& c : std::vector<Case> {{" Work ", "a@x.org", " Work "}, {" \n\u00A0", " a@x.org", " a@x.org"},
             {"", "", "Unnamed account"}, {"\t", "\u2003", "Unnamed account"}}) {
        MailAccount account {accountID, c.name, c.address, "imap.x.org", 993, true, {}, {}};
        EXPECT_EQ(account.displayName(), c.expected) << c.name << "|" << c.address;
    }
}

TEST(ArchiveFolder, ComponentsSplitAtTheDelimiterOnly)
{
    EXPECT_EQ((ArchiveFolder {"Archive/2019/Trips", "/", true}.components()),
        (std::vector<std::string> {"Archive", "2019", "Trips"}));
    EXPECT_EQ((ArchiveFolder {"Archive/2019", std::nullopt, true}.components()),
        (std::vector<std::string> {"Archive/2019"}));
    // An empty delimiter behaves like none: the path stays whole.
    EXPECT_EQ((ArchiveFolder {"Archive/2019", "", true}.components()), (std::vector<std::string> {"Archive/2019"}));
    // Delimiters can be longer than one character.
    EXPECT_EQ((ArchiveFolder {"a..b", "..", true}.components()), (std::vector<std::string> {"a", "b"}));
}

TEST(RecordJSON, RoundTripsWithExactKeys)
{
    MailAccount account {accountID, "Home", "a@x.org", "imap.x.org", 993, false, {}, {}};
    json encoded = toJSON(account);
    // Folder patterns, the limit and oauth are empty here, so none of their keys appear.
    EXPECT_EQ(encoded, json::parse(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Home",
        "emailAddress":"a@x.org","server":"imap.x.org","port":993,"usesSSL":false})"));
    EXPECT_EQ(mailAccountFromJSON(json::parse(encoded.dump())), account);
    // Folder patterns are written only when set.
    account.includeFolders = {"INBOX*"};
    account.excludeFolders = {"Spam", "[Gmail]/All Mail"};
    encoded = toJSON(account);
    EXPECT_EQ(encoded["excludeFolders"], json::parse(R"(["Spam", "[Gmail]/All Mail"])"));
    EXPECT_EQ(mailAccountFromJSON(json::parse(encoded.dump())), account);
    // A single string where an array is expected must throw rather than be wrapped in a list.
    encoded["excludeFolders"] = "Spam";
    EXPECT_THROW(mailAccountFromJSON(encoded), JSONDecodingError);
    // So is the daily limit; one that is no positive number is no limit.
    account.dailyDownloadLimit = 2'000'000'000;
    encoded = toJSON(account);
    EXPECT_EQ(encoded["dailyDownloadLimit"], 2'000'000'000);
    EXPECT_EQ(mailAccountFromJSON(json::parse(encoded.dump())), account);
    // A negative number, a text value or zero decodes to no limit rather than throwing.
    for (json odd : {json(-5), json("2GB"), json(0)}) {
        encoded["dailyDownloadLimit"] = odd;
        EXPECT_EQ(mailAccountFromJSON(encoded).dailyDownloadLimit, std::nullopt) << odd;
    }
    // And the OAuth settings, with only the keys that hold something; the
    // refresh token is never among them (it lives in the keyring).
    account.oauth = OAuthSettings {"generic", "client", "", "https://id.example/auth", "https://id.example/token", "", ""};
    encoded = toJSON(account);
    EXPECT_EQ(encoded["oauth"], json::parse(R"({"provider":"generic","clientID":"client",
        "authorizationEndpoint":"https://id.example/auth","tokenEndpoint":"https://id.example/token"})"));
    EXPECT_EQ(mailAccountFromJSON(json::parse(encoded.dump())), account);
    encoded["oauth"] = "google";
    EXPECT_THROW(mailAccountFromJSON(encoded), JSONDecodingError);

    for (DateEncoding encoding : {DateEncoding::secondsSince2001, DateEncoding::iso8601}) {
        ArchivedMessage message = sampleMessage();
        if (encoding == DateEncoding::iso8601)
            message.date = Date(1714558830); // the text form has whole seconds
        EXPECT_EQ(archivedMessageFromJSON(toJSON(message, encoding), encoding), message);
    }
    // The numeric form stores seconds since 2001, fraction included.
    EXPECT_EQ(toJSON(sampleMessage(), DateEncoding::secondsSince2001)["date"], 1714558830.5 - Date::referenceDateOffset);
    EXPECT_EQ(toJSON(sampleMessage(), DateEncoding::iso8601)["date"], "2024-05-01T10:20:30Z");

    ArchiveFolder folder {"INBOX", std::nullopt, false};
    EXPECT_FALSE(toJSON(folder).contains("delimiter"));
    EXPECT_EQ(archiveFolderFromJSON(toJSON(folder)), folder);
}

TEST(RecordJSON, DecodingRulesForRequiredAndOptionalKeys)
{
    json message = toJSON(sampleMessage(), DateEncoding::secondsSince2001);
    json lean = message;
    // Missing optional keys decode to empty optionals, and so does an explicit null.
    lean.erase("emlPath");
    lean.erase("deduplicationKey");
    ArchivedMessage decoded = archivedMessageFromJSON(lean, DateEncoding::secondsSince2001);
    EXPECT_FALSE(decoded.emlPath);
    EXPECT_FALSE(decoded.deduplicationKey);
    json nulls = message;
    nulls["emlPath"] = nullptr;
    EXPECT_FALSE(archivedMessageFromJSON(nulls, DateEncoding::secondsSince2001).emlPath);

    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    // Each case breaks one rule: a required key is removed, a value has the wrong type, the id is
    // not a UUID, or the top level is not an object.
    const std::vector<Case> failures = {
        {"missing preview", [](json& j) { j.erase("preview"); }},
        {"missing subject", [](json& j) { j.erase("subject"); }},
        {"date as text in numeric file", [](json& j) { j["date"] = "2024-05-01T10:20:30Z"; }},
        {"hasAttachment as number", [](json& j) { j["hasAttachment"] = 1; }},
        {"bad id", [](json& j) { j["id"] = "not-a-uuid"; }},
        {"emlPath as number", [](json& j) { j["emlPath"] = 5; }},
        {"not an object", [](json& j) { j = json::array(); }},
    };
    for (const auto& c : failures) {
        json broken = message;
        c.change(broken);
        EXPECT_THROW(archivedMessageFromJSON(broken, DateEncoding::secondsSince2001), JSONDecodingError) << c.name;
    }

    json account = toJSON(MailAccount {accountID, "", "a@x.org", "h", 993, true, {}, {}});
    // All six base keys are required, even when a value such as the name is empty.
    for (const char* key : {"id", "name", "emailAddress", "server", "port", "usesSSL"}) {
        json broken = account;
        broken.erase(key);
        EXPECT_THROW(mailAccountFromJSON(broken), JSONDecodingError) << key;
    }
    // A fractional port is rejected rather than truncated.
    account["port"] = 993.5;
    EXPECT_THROW(mailAccountFromJSON(account), JSONDecodingError);
    EXPECT_THROW(archiveFolderFromJSON(json {{"path", "INBOX"}}), JSONDecodingError);
    EXPECT_THROW(json::parse("{"), json::exception);
    // jsonio::parse turns the library's parse error into JSONDecodingError, so callers catch one
    // exception type.
    EXPECT_THROW(velmora::jsonio::parse("{"), JSONDecodingError);
}

TEST(ArchiveStatus, ComparesCaseAndPayload)
{
    // Statuses compare both the case and its payload.
    EXPECT_EQ(ArchiveStatus::ready(3), ArchiveStatus::ready(3));
    EXPECT_NE(ArchiveStatus::ready(3), ArchiveStatus::ready(4));
    EXPECT_NE(ArchiveStatus::failed("a"), ArchiveStatus::failed("b"));
    EXPECT_NE(ArchiveStatus::running(), ArchiveStatus::notStarted());
}

TEST(Text, TrimsUnicodeWhiteSpaceAndDecodesInvalidUTF8WithReplacements)
{
    EXPECT_EQ(text::trimmed("\u2003 a b\n\u00A0"), "a b");
    // The invalid byte survives trimming unchanged; trimmed does not repair UTF-8.
    EXPECT_EQ(text::trimmed(" \xFF "), "\xFF");
    // One U+FFFD per maximal invalid subsequence: a truncated 3-byte sequence is one, a lone continuation is one.
    EXPECT_EQ(text::decodeUTF8Lossy("a\xE2\x82" "b\x80" "c"), "a\uFFFD" "b\uFFFD" "c");
    EXPECT_EQ(text::decodeUTF8Lossy("\xF0\x9F\x98\x80"), "\U0001F600");
    // C0 can never start a valid sequence, so each of the two bytes gets its own replacement.
    EXPECT_EQ(text::decodeUTF8Lossy("\xC0\xAF"), "\uFFFD\uFFFD");
    EXPECT_EQ(text::withoutWhiteSpace(" ab cd\r\nef\u2003g "), "abcdefg");
    EXPECT_TRUE(text::isValidUTF8("h\u00E9"));
    EXPECT_FALSE(text::isValidUTF8("h\xE9"));
}
