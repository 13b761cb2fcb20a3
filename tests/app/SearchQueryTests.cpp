/*
 * Seeds a fresh archive with eight messages of varied case, script and folder, then checks that
 * each search string finds the same subjects, newest first, in two ways: through the store's index
 * with newestVisible, and by filtering the loaded list with visibleMessages. SetUp writes all rows
 * in one batch before each test and loads them back, so both paths see the same data. A table of
 * cases covers plain substring text, quoted phrases and the from, subject, folder, after, before
 * and has operators. Further tests check Turkish case folding and how the parser treats operators
 * that have no value.
 */
#include "app/MessageList.h"
#include "app/SearchQuery.h"
#include "archive/LocalArchiveStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace velmora;

namespace {

// One seeded message; attachment feeds the has:attachment cases and day feeds the after and before
// cases.
struct Row {
    const char* subject;
    const char* sender;
    const char* preview;
    const char* folder;
    const char* day; // noon UTC, far from any day boundary
    bool attachment;
};

// Newest first, as every list is.
const std::vector<Row> rows {
    {"Re: budget", "Carl <carl@work.example>", "See the numbers", "Work", "2024-11-05", true},
    {"Invoice March", "Ann <ann@shop.example>", "Your invoice is attached", "INBOX", "2024-03-15", true},
    {"Straße closed", "Bernd <bernd@dorf.example>", "Die Straße ist gesperrt", "Re&AOc-us", "2023-06-10", false},
    {"CAFÉ opening", "Zoë <zoe@cafe.example>", "Come by", "[Gmail]/Sent Mail", "2022-01-20", false},
    {"Newsletter", "no-reply@news.example", "Unsubscribe any time", "Junk", "2021-07-07", false},
    {"İstanbul trip", "Ece <ece@gezi.example>", "Bilet", "Travel", "2020-09-09", false},
    {"ab test", "Dana <dana@x.example>", "short", "Archive/2020", "2020-05-05", false},
    {"Cafe\u0301 latte", "Eve <eve@x.example>", "decomposed", "Drinks", "2019-02-02", false},
};

// Turns a day from rows into its instant at noon UTC; each day listed there must be a valid ISO
// date for the dereference to hold.
Date noon(const std::string& day)
{
    return *Date::fromISO8601(day + "T12:00:00Z");
}

// Reduces results to subjects, keeping their order, so the comparisons read as lists of titles.
std::vector<std::string> subjectsOf(const std::vector<ArchivedMessage>& messages)
{
    std::vector<std::string> subjects;
    for (const auto& message : messages)
        subjects.push_back(message.subject);
    return subjects;
}

// Each test gets its own temporary root, a store under it, and the seeded messages as the store
// loads them.
class SearchQueryTest : public ::testing::Test {
protected:
    velmora::testing::TempFolder folder;
    // Declared after folder, so it is built after the temporary folder and destroyed before it.
    LocalArchiveStore store {folder / "root"};
    std::vector<ArchivedMessage> messages;

    void SetUp() override
    {
        std::vector<ArchiveDatabase::BatchRow> batch;
        // UIDs run from 1 to 8 in the order of rows, so every key is distinct even where two
        // folders could match.
        std::int64_t uid = 1;
        for (const Row& row : rows) {
            ArchivedMessage m;
            m.subject = row.subject;
            m.sender = row.sender;
            m.preview = row.preview;
            m.folder = row.folder;
            m.date = noon(row.day);
            m.hasAttachment = row.attachment;
            // The id is derived from the folder, a 0x1F byte and the uid, for example Work, 0x1F,
            // 1 for the first row, so the list and the index agree on identity.
            m.id = ArchiveDatabase::messageID(m.folder + '\x1F' + std::to_string(uid));
            // The two nullopts store the row without a file path and without folder sync progress.
            batch.push_back({m, uid++, std::nullopt, std::nullopt});
        }
        store.database()->upsertBatch(batch);
        // Loading after the write gives the list path exactly the rows that the index path
        // searches.
        messages = store.load();
    }

    // The same search through the index and over the whole list.
    void expectFinds(const std::string& search, const std::vector<std::string>& expected)
    {
        SCOPED_TRACE("search: " + search);
        EXPECT_EQ(subjectsOf(messagelist::newestVisible(store, messagelist::allMailKey, search, -1)), expected);
        EXPECT_EQ(subjectsOf(messagelist::visibleMessages(messages, messagelist::allMailKey, search)), expected);
    }
};

} // namespace

TEST_F(SearchQueryTest, PlainTextAndOperatorsFindTheSameMessagesThroughTheIndexAndInTheList)
{
    // Every subject, newest first, which is what the empty search must return.
    const std::string all[] = {"Re: budget", "Invoice March", "Straße closed", "CAFÉ opening", "Newsletter",
        "İstanbul trip", "ab test", "Cafe\u0301 latte"};
    struct Case {
        std::string search;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        {"", std::vector<std::string>(std::begin(all), std::end(all))},
        // Plain text: one case-insensitive "contains", spaces included.
        {"INVOICE MARCH", {"Invoice March"}},
        {"march invoice", {}},
        {"STRASSE", {"Straße closed"}},           // ß folds to ss
        {"café", {"CAFÉ opening", "Cafe\u0301 latte"}}, // either encoding of é
        {"ab", {"ab test"}},                      // too short for the trigram index
        {"re: b", {"Re: budget"}},
        {"gesperrt re&aoc", {"Straße closed"}},  // across preview and folder
        {"*", {}},                                // wildcards of the index are plain characters
        // Terms: all must hold.
        {"march invoice has:attachment", {"Invoice March"}},
        {"\"see the\"", {"Re: budget"}},
        {"from:ann", {"Invoice March"}},
        {"from:\"carl <carl\"", {"Re: budget"}},
        {"FROM:zoë subject:café", {"CAFÉ opening"}},
        {"subject:re", {"Re: budget"}},
        {"folder:inbox", {"Invoice March"}},
        {"folder:sent", {"CAFÉ opening"}},         // "[Gmail]/Sent Mail" is the Sent folder
        {"folder:spam", {"Newsletter"}},           // so is Junk
        {"folder:REÇUS", {"Straße closed"}},       // the decoded name
        {"folder:2020 ab", {"ab test"}},
        {"after:2024", {"Re: budget", "Invoice March"}},
        {"before:2020-09-09", {"ab test", "Cafe\u0301 latte"}},
        {"after:2022-01 before:2023-06-11", {"Straße closed", "CAFÉ opening"}},
        {"has:attachment", {"Re: budget", "Invoice March"}},
        {"after:yesterday", {}},                   // not a date: a plain word
        {"subject:café has:attachment", {}},
    };
    // Each case runs through both paths, and SCOPED_TRACE names the search that failed.
    for (const Case& c : cases)
        expectFinds(c.search, c.expected);
}

// Turkish folds I to a dotless ı and İ to i, unlike the index: such terms are
// judged row by row, and still found.
TEST_F(SearchQueryTest, TurkishCaseFoldingFindsWhatTheLocaleExpects)
{
    // The default locale is saved so the last search, and any later test, runs under it again.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    // Under tr_TR the dotted capital İ folds to i, so the plain word istanbul matches İstanbul
    // trip.
    expectFinds("istanbul", {"İstanbul trip"});
    expectFinds("from:ece subject:İSTANBUL", {"İstanbul trip"});
    icu::Locale::setDefault(previous, status);
    // Back in the previous locale the same search finds nothing, which shows the earlier match
    // came from the Turkish rule.
    expectFinds("istanbul", {});
}

TEST(SearchQuery, OperatorsNeedAValueAndPlainTextKeepsItsSpaces)
{
    EXPECT_TRUE(SearchQuery::parse("").isEmpty());
    // The two spaces are not trimmed away; they stay a needle, so the query is not empty.
    EXPECT_FALSE(SearchQuery::parse("  ").isEmpty()) << "plain text is searched as typed";
    const MessageRowFilter filter = SearchQuery::parse("from: \"two words\" has:attachment before:2021-02").rowFilter();
    // from: with nothing after it stays the literal needle "from:", and the quoted phrase becomes
    // one needle with its inner space.
    EXPECT_EQ(filter.needles, (std::vector<std::string> {"from:", "two words"}));
    EXPECT_TRUE(filter.withAttachment);
    // before:2021-02 is accepted as a month; ASSERT stops the test here if no bound was set.
    ASSERT_TRUE(filter.before);
    EXPECT_FALSE(filter.notBefore);
    // February 30 does not exist, so the term stays text and sets no lower date bound.
    EXPECT_FALSE(SearchQuery::parse("after:2021-02-30").rowFilter().notBefore) << "no such day: a plain word";
}
