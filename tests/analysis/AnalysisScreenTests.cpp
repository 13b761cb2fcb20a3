/*
 * Tests the figures the analysis screen derives from an index: the domain ranking with its twenty
 * shown rows, its "Other" line and unknown-domain link, the summary cards, year choices, the
 * insight line, mark eligibility around protected copies, filters built from chosen rows, and how
 * snapshot inputs compare and build an index.
 */
#include "AnalysisFixtures.h"

#include "analysis/AnalysisMarks.h"
#include "analysis/AnalysisSummary.h"
#include "analysis/ArchiveAnalysisInput.h"
#include "analysis/DomainRanking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Domain d<n>.org gets n + 1 emails of 1,000 bytes each, so ranks are known.
std::vector<ArchivedMessage> domainsWithRisingCounts(int domainCount, MessageSizes& sizes)
{
    std::vector<ArchivedMessage> messages;
    // A single byte counter, so all domains together must stay at or below 255 messages for ids to
    // stay distinct; 22 domains use 1 + 2 + … + 22 = 253.
    std::uint8_t number = 0;
    for (int d = 0; d < domainCount; ++d) {
        for (int copy = 0; copy <= d; ++copy) {
            messages.push_back(message(++number, "x@d" + std::to_string(d) + ".org"));
            sizes[id(number)] = 1000;
        }
    }
    return messages;
}

} // namespace

TEST(DomainRanking, ShowsTwentyRowsAndSummarisesTheRest)
{
    MessageSizes sizes;
    // Senders 254 and 255 have no domain, so they are counted as unknown and form no row of their
    // own.
    std::vector<ArchivedMessage> messages = domainsWithRisingCounts(22, sizes); // 253 messages
    messages.push_back(message(254, "(Unknown sender)"));
    messages.push_back(message(255, "no address"));
    const ArchiveAnalysisIndex index(messages, sizes, utcCalendar());

    const DomainRanking ranking = domainRanking(index.all(), ArchiveAnalysisRanking::messages, english());
    ASSERT_EQ(ranking.rows.size(), 22u);
    EXPECT_EQ(ranking.shownRows().size(), 20u);
    EXPECT_EQ(ranking.rows.front().label, "d21.org");
    // The scale is the top row's figure: 22 emails for d21.org, and by storage 22 × 1,000 = 22,000
    // bytes.
    EXPECT_EQ(ranking.barScale, 22);
    // d1.org (2 emails) and d0.org (1 email) are left over.
    EXPECT_EQ(ranking.otherLine, "Other 2 domains: 3 emails \u00B7 3 kB. Search domains above to find them.");
    EXPECT_EQ(ranking.unknownDomainCount, 2);
    EXPECT_EQ(ranking.unknownDomainLink, "Unknown domain: 2 emails \u2014 review separately");

    const DomainRanking byStorage = domainRanking(index.all(), ArchiveAnalysisRanking::storage, english());
    EXPECT_EQ(byStorage.barScale, 22000);
}

TEST(DomainRanking, NoOtherLineOrLinkWhenEverythingIsShown)
{
    // One message with no size: nothing is left over and nothing is unknown.
    const ArchiveAnalysisIndex index({ message(1, "a@x.org") }, {}, utcCalendar());
    const DomainRanking ranking = domainRanking(index.all(), ArchiveAnalysisRanking::storage, english());
    EXPECT_FALSE(ranking.otherLine);
    EXPECT_FALSE(ranking.unknownDomainLink);
    // An empty selection also scales to 1.
    EXPECT_EQ(ranking.barScale, 1); // no stored bytes: bars scale to 1, never 0
    EXPECT_EQ(domainRanking({}, ArchiveAnalysisRanking::messages, english()).barScale, 1);

    const ArchiveAnalysisFilter filter { .year = 2024, .domainQuery = "x" };
    // Only the domain is replaced; year and query carry over.
    const ArchiveAnalysisFilter unknown = filterForUnknownDomain(filter);
    EXPECT_EQ(unknown.domain, "Unknown domain");
    EXPECT_EQ(unknown.year, 2024);
    EXPECT_EQ(unknown.domainQuery, "x");
}

TEST(AnalysisSummary, CardsCountMatchingEntriesAndTheirStorage)
{
    const ArchiveAnalysisIndex index({ message(1, "a@x.org", "k"), message(2, "a@x.org", "k"), message(3, "b@y.org"),
                                         message(4, "nobody") },
        { { id(1), 1500 }, { id(3), 500 } }, utcCalendar());
    const auto all = index.all();
    const auto domainRows = domainRanking(all, ArchiveAnalysisRanking::messages, english()).rows;
    // Messages 1 and 2 share key k, so there are three unique emails; storage adds 1,500 and 500
    // bytes to 2 kB.
    EXPECT_EQ(summaryCards(index, all, domainRows, english()),
        (AnalysisSummaryCards { 3, "of 3 unique emails", "2 kB", 2 }));

    // Only message 4 matches, and it has no size, so storage reads "Unavailable", while an empty
    // selection reads "0 bytes": unknown sizes are kept apart from no emails.
    const auto unsized = index.matching({ .domain = "Unknown domain" });
    EXPECT_EQ(summaryCards(index, unsized, {}, english()).emailStorage, "Unavailable");
    EXPECT_EQ(summaryCards(index, {}, {}, english()).emailStorage, "0 bytes");
}

TEST(AnalysisSummary, YearChoicesIncludeTheSelectedYearOnce)
{
    // The selected year is placed in descending order among the others and never added twice; with
    // no years it is the only choice.
    EXPECT_THAT(yearChoices({ 2024, 2019 }, std::nullopt), ElementsAre(2024, 2019));
    EXPECT_THAT(yearChoices({ 2024, 2019 }, 2021), ElementsAre(2024, 2021, 2019));
    EXPECT_THAT(yearChoices({ 2024, 2019 }, 2019), ElementsAre(2024, 2019));
    EXPECT_THAT(yearChoices({}, 2001), ElementsAre(2001));
}

TEST(AnalysisSummary, InsightLineNamesTheLargestDomains)
{
    using R = ArchiveBreakdownRow;
    struct Case {
        std::vector<R> rows;
        std::int64_t matching;
        std::optional<std::string> line;
    };
    // Shares are row count over matching: 3 of 8 is 37.5%, 2 of 6 is 33.3%, 5 of 6 is 83.3%. With
    // no stored bytes the storage sentence is left out and the line keeps its trailing space; no
    // rows give no line.
    const std::vector<Case> cases {
        { {}, 0, std::nullopt },
        { { R { "a.org", 3, 0, 0 }, R { "b.org", 1, 0, 0 } }, 8, "a.org accounts for 37.5% of matching emails. " },
        // Ties go to the first row in ranking order, for both figures.
        { { R { "b.org", 2, 5000, 2 }, R { "a.org", 2, 5000, 2 }, R { "c.org", 1, 100, 1 } }, 6,
            "b.org accounts for 33.3% of matching emails. b.org uses the most storage (5 kB)." },
        { { R { "a.org", 5, 10, 1 }, R { "big.org", 1, 2500000, 1 } }, 6,
            "a.org accounts for 83.3% of matching emails. big.org uses the most storage (2.5 MB)." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(insightLine(c.rows, c.matching, english()), c.line);
}

TEST(AnalysisMarks, ProtectedCopiesKeepTheirWholeEmail)
{
    // Email k: copies 1, 2 (2 protected). Email j: copies 3, 4. Email 5 alone.
    // Email 6 does not match the filter.
    const ArchiveAnalysisIndex index({ message(1, "a@x.org", "k"), message(2, "a@x.org", "k"), message(3, "b@x.org", "j"),
                                         message(4, "b@x.org", "j"), message(5, "c@x.org"), message(6, "d@other.org") },
        {}, utcCalendar());
    // The filter matches messages 1 to 5; message 6 is at other.org.
    const auto matching = index.matching({ .domain = "x.org" });
    const std::unordered_set<UUID> protectedIDs { id(2) };

    const AnalysisMarks none = analysisMarks(matching, {}, protectedIDs);
    EXPECT_TRUE(none.canMarkMatching);
    EXPECT_FALSE(none.canUnmarkMatching);
    EXPECT_TRUE(none.prunableIDs.empty());
    EXPECT_FALSE(none.outsideNotice);
    // Protecting copy 2 shields all of email k, so only j's copies and 5 are eligible.
    EXPECT_THAT(ArchiveAnalysisIndex::eligibleCopyIDs(matching, protectedIDs), UnorderedElementsAre(id(3), id(4), id(5)));

    // Marks on a protected email, on one copy of j, and outside the filter.
    const AnalysisMarks some = analysisMarks(matching, { id(1), id(3), id(6), id(9) }, protectedIDs);
    EXPECT_TRUE(some.canUnmarkMatching);
    EXPECT_THAT(some.prunableIDs, UnorderedElementsAre(id(3), id(4)));
    EXPECT_EQ(some.marksOutsideSelection, 2); // 6 and an id no entry has
    EXPECT_EQ(some.outsideNotice,
        "2 marked copies are outside these filters and will be kept. Reset filters to review all marks.");

    // A marked protected copy outside the filter is not counted as outside.
    EXPECT_EQ(analysisMarks(index.matching({ .domain = "other.org" }), { id(2) }, protectedIDs).marksOutsideSelection, 0);

    // The query matches 1 to 5 and each email has a protected copy, so there is nothing left to
    // mark.
    const AnalysisMarks allProtected = analysisMarks(index.matching({ .domainQuery = "x.org" }), {}, { id(1), id(3), id(5) });
    EXPECT_FALSE(allProtected.canMarkMatching);
}

TEST(AnalysisFilterChoice, ChoosingARowNarrowsItsFieldAndKeepsTheRest)
{
    // The row's label is parsed into its field: a year number, a domain name or a size band's
    // display text; the query stays as it was.
    const ArchiveAnalysisFilter start { .domainQuery = "ex" };
    EXPECT_EQ(filterChoosingRow(start, ArchiveBreakdown::year, { "2019", 1, 0, 0 }),
        (ArchiveAnalysisFilter { .year = 2019, .domainQuery = "ex" }));
    EXPECT_EQ(filterChoosingRow(start, ArchiveBreakdown::domain, { "example.org", 1, 0, 0 }),
        (ArchiveAnalysisFilter { .domain = "example.org", .domainQuery = "ex" }));
    EXPECT_EQ(filterChoosingRow(start, ArchiveBreakdown::size, { "50 MB \u2013 100 MB", 1, 0, 0 }),
        (ArchiveAnalysisFilter { .domainQuery = "ex", .size = ArchiveSizeBand::from50MBTo100MB }));
    // A label that does not parse as a year leaves the filter unchanged.
    EXPECT_EQ(filterChoosingRow(start, ArchiveBreakdown::year, { "20x9", 1, 0, 0 }), start);
}

TEST(ArchiveAnalysisInput, ComparesSnapshotsByIdentityThenValue)
{
    auto messages = std::make_shared<const std::vector<ArchivedMessage>>(std::vector { message(1, "a@x.org") });
    auto sizes = std::make_shared<const MessageSizes>(MessageSizes { { id(1), 5 } });
    const ArchiveAnalysisInput input { id(9), messages, sizes };
    // Inputs compare by the snapshot id and by the contents behind the pointers: a copied message
    // vector still compares equal, while null sizes or an empty size map differ from the given
    // sizes.
    EXPECT_EQ(input, (ArchiveAnalysisInput { id(9), messages, sizes }));
    EXPECT_EQ(input, (ArchiveAnalysisInput { id(9), std::make_shared<const std::vector<ArchivedMessage>>(*messages), sizes }));
    EXPECT_NE(input, (ArchiveAnalysisInput { id(8), messages, sizes }));
    EXPECT_NE(input, (ArchiveAnalysisInput { id(9), messages, nullptr }));
    EXPECT_NE(input, (ArchiveAnalysisInput { id(9), messages, std::make_shared<const MessageSizes>() }));

    const ArchiveAnalysisIndex index = buildAnalysisIndex(input, utcCalendar());
    ASSERT_EQ(index.entries().size(), 1u);
    // The index takes its byte counts from the input's size map.
    EXPECT_EQ(index.entries()[0].bytes(), 5);
    // Null messages build an empty index.
    EXPECT_TRUE(buildAnalysisIndex({ id(9), nullptr, nullptr }, utcCalendar()).entries().empty());
}
