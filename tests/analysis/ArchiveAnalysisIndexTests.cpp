/*
 * Checks how an index built from archived messages, a map of known sizes and a calendar folds
 * copies that share a key into single entries, lists years in that calendar, and serves filters,
 * deletion eligibility and breakdown rows. Every test builds its messages with the fixture's
 * message(id, sender, key, date) and then asserts on entries or on the selections the index hands
 * out. The two helpers find an entry by one of its copy ids and turn its copies into a vector, so
 * entries can be checked without relying on their order in entries().
 */
#include "AnalysisFixtures.h"

#include "analysis/ArchiveAnalysis.h"
#include "analysis/ArchiveAnalysisIndex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using namespace velmora::testing;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Copies the copyIDs range into a vector so gmock matchers can compare it; the order is whatever
// copyIDs yields, which the fold test expects to be ascending id.
std::vector<UUID> copies(const ArchiveAnalysisEntry& entry)
{
    return { entry.copyIDs().begin(), entry.copyIDs().end() };
}

const ArchiveAnalysisEntry& entryWith(const ArchiveAnalysisIndex& index, const UUID& copy)
{
    // A linear search over every entry for the one whose copies include the id, so a test can
    // reach a folded group through any of its members.
    for (const ArchiveAnalysisEntry& entry : index.entries()) {
        const auto ids = entry.copyIDs();
        if (std::find(ids.begin(), ids.end(), copy) != ids.end())
            return entry;
    }
    // Throwing inside a test body makes gtest report a failure naming the missing id, instead of
    // handing back a reference to nothing.
    throw std::runtime_error("no entry holds " + copy.text());
}

} // namespace

TEST(ArchiveAnalysisIndex, FoldsFolderCopiesIntoOneEntryWithTheLargestSize)
{
    // Three copies of one message, the sized ones first in the representative
    // choice; two keyless messages stay apart.
    std::vector<ArchivedMessage> messages {
        message(3, "a@one.org", "message-id:m@x"),
        message(2, "a@two.org", "message-id:m@x"),
        message(1, "a@three.org", "message-id:m@x"),
        message(4, "b@x.org"),
        message(5, "b@x.org"),
    };
    // Only ids 3 and 2 have sizes; id 1 has none, which is what pushes the representative choice
    // past it.
    const MessageSizes sizes { { id(3), 10 }, { id(2), 12 } };
    const ArchiveAnalysisIndex index(messages, sizes, utcCalendar());

    ASSERT_EQ(index.entries().size(), 3u);
    const ArchiveAnalysisEntry& folded = entryWith(index, id(1));
    // The messages were given as 3, 2, 1, but the copies come back in ascending id order.
    EXPECT_THAT(copies(folded), ElementsAre(id(1), id(2), id(3)));
    // The group's size is the largest copy's, 12, not the 22 a sum would give.
    EXPECT_EQ(folded.bytes(), 12);
    // id 1 has no size, so the lowest sized id represents the group.
    EXPECT_EQ(folded.id, id(2));
    EXPECT_EQ(folded.domain(), "two.org");
    EXPECT_EQ(entryWith(index, id(4)).copyIDs().size(), 1u);
    EXPECT_EQ(entryWith(index, id(5)).copyIDs().size(), 1u);
    // An entry with no sized copy reports an empty size rather than zero.
    EXPECT_FALSE(entryWith(index, id(5)).bytes());
}

TEST(ArchiveAnalysisIndex, RepresentativeIsTheLowestIdWhenNoCopyHasASize)
{
    // Given as 9, 7, 8, all sharing key "k" and none sized, so the lowest id, 7, stands for the
    // group.
    const ArchiveAnalysisIndex index(
        { message(9, "a@x.org", "k"), message(7, "b@y.org", "k"), message(8, "c@z.org", "k") }, {}, utcCalendar());
    ASSERT_EQ(index.entries().size(), 1u);
    EXPECT_EQ(index.entries()[0].id, id(7));
    EXPECT_FALSE(index.entries()[0].bytes());
}

TEST(ArchiveAnalysisIndex, YearsAreDistinctNewestFirstInTheCalendarsTimeZone)
{
    // 2023-12-31T23:30:00Z is already 2024 in Berlin.
    const Date newYearsEve(1704065400);
    std::vector<ArchivedMessage> messages { message(1, "a@x.org", std::nullopt, newYearsEve),
        message(2, "a@x.org", std::nullopt, Date(may2024)), message(3, "a@x.org", std::nullopt, Date(0)) };
    // In UTC the three dates fall in 2023, 2024 and 1970, listed newest first.
    EXPECT_THAT(ArchiveAnalysisIndex(messages, {}, utcCalendar()).years(), ElementsAre(2024, 2023, 1970));
    // In Berlin the New Year's Eve message moves into 2024, merges with the May message, and
    // leaves two distinct years.
    EXPECT_THAT(ArchiveAnalysisIndex(messages, {}, Calendar::inTimeZone("Europe/Berlin")).years(), ElementsAre(2024, 1970));
    // A default-constructed index has neither entries nor years.
    EXPECT_TRUE(ArchiveAnalysisIndex().entries().empty());
    EXPECT_TRUE(ArchiveAnalysisIndex().years().empty());
}

TEST(ArchiveAnalysisIndex, EntriesOutliveTheIndexCopyTheyCameFrom)
{
    ArchiveAnalysisIndex kept;
    ArchiveAnalysisSelection selection;
    {
        // built is destroyed at the end of this block, so selection's pointers must stay valid
        // through the copy held in kept.
        const ArchiveAnalysisIndex built({ message(1, "a@x.org") }, {}, utcCalendar());
        kept = built;
        selection = built.all();
    }
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection[0]->domain(), "x.org");
    // message() maps an entry back to its ArchivedMessage, here through the copy of the index.
    EXPECT_EQ(kept.message(*selection[0])->sender, "a@x.org");
    // An entry of another index has no message here.
    EXPECT_FALSE(ArchiveAnalysisIndex().message(*selection[0]));
}

TEST(ArchiveAnalysisFilter, SelectsByYearDomainQueryAndSize)
{
    // 1 MiB; 60 of these falls in the 50 MB to 100 MB band.
    const std::int64_t mb = 1024 * 1024;
    // Message 4 has no "@", so its entry gets the unknown-domain label, which the "query meets
    // unknown" case matches.
    std::vector<ArchivedMessage> messages {
        message(1, "a@example.org"),
        message(2, "a@mail.example.org", std::nullopt, Date(1600000000)), // 2020
        message(3, "a@other.net"),
        message(4, "nobody"),
    };
    // Ids 3 and 4 have no size, so only they fall in the unknown band.
    const MessageSizes sizes { { id(1), 60 * mb }, { id(2), 10 } };
    const ArchiveAnalysisIndex index(messages, sizes, utcCalendar());

    struct Case {
        const char* name;
        ArchiveAnalysisFilter filter;
        std::vector<UUID> expected;
    };
    // Exact domain is compared case-sensitively, while the query is trimmed, matched as a
    // substring ignoring case, and ignored when blank; all set conditions must hold at once, as
    // "all together" shows for id 1.
    const std::vector<Case> cases {
        { "default", {}, { id(1), id(2), id(3), id(4) } },
        { "year", { .year = 2020 }, { id(2) } },
        { "exact domain", { .domain = "example.org" }, { id(1) } },
        { "domain is case-sensitive", { .domain = "EXAMPLE.org" }, {} },
        { "query ignores case", { .domainQuery = "EXAMPLE" }, { id(1), id(2) } },
        { "query is trimmed", { .domainQuery = " other\n" }, { id(3) } },
        { "blank query", { .domainQuery = "  \t " }, { id(1), id(2), id(3), id(4) } },
        { "query meets unknown", { .domainQuery = "unknown" }, { id(4) } },
        { "band", { .size = ArchiveSizeBand::from50MBTo100MB }, { id(1) } },
        { "unknown size", { .size = ArchiveSizeBand::unknown }, { id(3), id(4) } },
        { "all together", { .year = 2024, .domain = "example.org", .domainQuery = "ample", .size = ArchiveSizeBand::from50MBTo100MB }, { id(1) } },
    };
    for (const Case& c : cases) {
        std::vector<UUID> found;
        // matching() and the filter's own matches() must agree: the inner loop at 134 checks every
        // entry singly against the same expected list.
        for (const ArchiveAnalysisEntry* entry : index.matching(c.filter, english()))
            found.push_back(entry->id);
        // Compared as vectors, so matching() must also keep the entries' order.
        EXPECT_EQ(found, c.expected) << c.name;
        for (const ArchiveAnalysisEntry& entry : index.entries()) {
            const bool expected = std::find(c.expected.begin(), c.expected.end(), entry.id) != c.expected.end();
            EXPECT_EQ(c.filter.matches(entry, english()), expected) << c.name << " " << entry.id.text();
        }
    }
}

TEST(ArchiveAnalysisIndex, EligibleCopiesLeaveOutEveryEntryWithAProtectedCopy)
{
    const ArchiveAnalysisIndex index(
        { message(1, "a@x.org", "k"), message(2, "a@x.org", "k"), message(3, "b@y.org", "j"), message(4, "c@z.org") },
        {}, utcCalendar());
    // Ids 1 and 2 share key "k" and form one entry, so protecting id 2 withholds id 1 too; with
    // nothing protected every copy is eligible.
    EXPECT_THAT(ArchiveAnalysisIndex::eligibleCopyIDs(index.all(), { id(2) }), UnorderedElementsAre(id(3), id(4)));
    EXPECT_THAT(ArchiveAnalysisIndex::eligibleCopyIDs(index.all(), {}), UnorderedElementsAre(id(1), id(2), id(3), id(4)));
}

TEST(ArchiveAnalysisRows, GroupAndOrderEachBreakdown)
{
    const std::int64_t mb = 1024 * 1024;
    std::vector<ArchivedMessage> messages {
        message(1, "a@b.org"), message(2, "a@b.org"),         // b.org: 2 emails, 100 bytes
        message(3, "a@a.org"), message(4, "a@a.org"),         // a.org: 2 emails, 100 bytes
        message(5, "a@c.org"),                                // c.org: 1 email, 500 bytes
        message(6, "a@d.org", std::nullopt, Date(1600000000)), // d.org: 1 email, no size, 2020
        message(7, "a@e.org", std::nullopt, Date(-30630000000.0)), // May 999
    };
    // Id 4 has size 0, which still counts as sized: a.org's row reads 100 bytes from 100 + 0 with
    // both emails sized, while unsized d.org shows 0 and 0.
    const MessageSizes sizes { { id(1), 60 }, { id(2), 40 }, { id(3), 100 }, { id(4), 0 }, { id(5), 500 }, { id(7), 60 * mb } };
    const ArchiveAnalysisIndex index(messages, sizes, utcCalendar());
    const auto all = index.all();
    using R = ArchiveBreakdownRow;

    // By message count, highest first; a.org and b.org tie at 2 and c.org, d.org and e.org at 1,
    // and each tie is broken by label.
    EXPECT_THAT(ArchiveAnalysis::rows(all, ArchiveBreakdown::domain, ArchiveAnalysisRanking::messages),
        ElementsAre(R { "a.org", 2, 100, 2 }, R { "b.org", 2, 100, 2 }, R { "c.org", 1, 500, 1 },
            R { "d.org", 1, 0, 0 }, R { "e.org", 1, 60 * mb, 1 }));
    // By bytes, largest first; the 100-byte tie between a.org and b.org falls back to label order,
    // and unsized d.org comes last.
    EXPECT_THAT(ArchiveAnalysis::rows(all, ArchiveBreakdown::domain, ArchiveAnalysisRanking::storage),
        ElementsAre(R { "e.org", 1, 60 * mb, 1 }, R { "c.org", 1, 500, 1 }, R { "a.org", 2, 100, 2 },
            R { "b.org", 2, 100, 2 }, R { "d.org", 1, 0, 0 }));
    // Year rows ignore the ranking and run newest year first, so 999 comes last despite holding
    // the most bytes; 2024 sums 60 + 40 + 100 + 0 + 500 = 700 over five sized emails.
    EXPECT_THAT(ArchiveAnalysis::rows(all, ArchiveBreakdown::year, ArchiveAnalysisRanking::storage),
        ElementsAre(R { "2024", 5, 700, 5 }, R { "2020", 1, 0, 0 }, R { "999", 1, 60 * mb, 1 }));
    // Size rows follow band order with the unavailable band last; the 0-byte id 4 sits in the
    // lowest band.
    EXPECT_THAT(ArchiveAnalysis::rows(all, ArchiveBreakdown::size, ArchiveAnalysisRanking::messages),
        ElementsAre(R { "Under 50 MB", 5, 700, 5 }, R { "50 MB \u2013 100 MB", 1, 60 * mb, 1 },
            R { "Size unavailable", 1, 0, 0 }));
    // An empty selection yields no rows.
    EXPECT_TRUE(ArchiveAnalysis::rows({}, ArchiveBreakdown::domain, ArchiveAnalysisRanking::messages).empty());
}

TEST(ArchiveAnalysisRows, DomainsStoredTwiceStillFormOneRow)
{
    // Entries from two indexes hold their domain text in different places.
    const ArchiveAnalysisIndex first({ message(1, "a@x.org") }, {}, utcCalendar());
    const ArchiveAnalysisIndex second({ message(2, "b@x.org") }, {}, utcCalendar());
    // One entry from each index, each pointing at its own copy of "x.org".
    const ArchiveAnalysisSelection both { first.all()[0], second.all()[0] };
    EXPECT_THAT(ArchiveAnalysis::rows(both, ArchiveBreakdown::domain, ArchiveAnalysisRanking::messages),
        ElementsAre(ArchiveBreakdownRow { "x.org", 2, 0, 0 }));
}
