/*
 * Tests paging and the two paged lists: pageWindow clamping, movedPage, the largest-email list
 * ordered by size then date, and suggested delete candidates with protected and dismissed emails
 * left out. The helpers reduce results to id lists so expectations read as ids.
 */
#include "AnalysisFixtures.h"

#include "analysis/AnalysisPages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;
using ::testing::ElementsAre;

namespace {

std::vector<UUID> ids(const ArchiveAnalysisSelection& entries)
{
    std::vector<UUID> result;
    for (const ArchiveAnalysisEntry* entry : entries)
        result.push_back(entry->id);
    return result;
}

std::vector<UUID> ids(const std::vector<SuggestedCandidate>& items)
{
    std::vector<UUID> result;
    for (const SuggestedCandidate& item : items)
        result.push_back(item.entry->id);
    return result;
}

} // namespace

// The expected windows give page count, page, then the item range, with twenty items a page: 45
// items make 3 pages and page 2 covers 40 to 45; a page past the end clamps to the last one; no
// items still report one page.
TEST(AnalysisPages, WindowsClampThePageAndShowAtLeastOnePage)
{
    struct Case {
        size_t items, requested;
        PageWindow window;
    };
    const std::vector<Case> cases {
        { 0, 0, { 1, 0, 0, 0 } },
        { 0, 3, { 1, 0, 0, 0 } },
        { 45, 0, { 3, 0, 0, 20 } },
        { 45, 1, { 3, 1, 20, 40 } },
        { 45, 2, { 3, 2, 40, 45 } },
        { 45, 7, { 3, 2, 40, 45 } },
        { 40, 2, { 2, 1, 20, 40 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageWindow(c.items, c.requested), c.window) << c.items << " " << c.requested;
    // movedPage stays in range: +1 from the last page keeps 2, and -1 from page 0 keeps 0.
    const PageWindow last = pageWindow(45, 2);
    EXPECT_EQ(movedPage(last, +1), 2u);
    EXPECT_EQ(movedPage(last, -1), 1u);
    EXPECT_EQ(movedPage(pageWindow(45, 0), -1), 0u);
}

TEST(AnalysisPages, LargestEmailsBySizeThenNewestFirst)
{
    // 45 sized entries (sizes 1..45) and one without a size.
    std::vector<ArchivedMessage> messages;
    MessageSizes sizes;
    for (std::uint8_t n = 1; n <= 45; ++n) {
        messages.push_back(message(n, "a@x.org", std::nullopt, Date(may2024 + n)));
        sizes[id(n)] = n;
    }
    messages.push_back(message(46, "a@x.org"));
    // A tie with entry 45's size, older, so it follows 45.
    messages.push_back(message(47, "a@x.org", std::nullopt, Date(0)));
    sizes[id(47)] = 45;
    const ArchiveAnalysisIndex index(messages, sizes, utcCalendar());

    // The total is 46, the 45 sized entries plus entry 47; entry 46 has no size and is not listed.
    // Three pages of twenty hold the 46.
    const LargestEmailsPage first = largestEmails(index.all(), 0);
    EXPECT_EQ(first.total, 46u);
    EXPECT_EQ(first.window.pageCount, 3u);
    ASSERT_EQ(first.entries.size(), 20u);
    EXPECT_EQ(ids(first.entries)[0], id(45));
    EXPECT_EQ(ids(first.entries)[1], id(47));
    EXPECT_EQ(ids(first.entries)[2], id(44));

    // Page 7 clamps to page 2, positions 40 to 45, which after 45 and 47 at the top are sizes 6
    // down to 1.
    const LargestEmailsPage clamped = largestEmails(index.all(), 7);
    EXPECT_EQ(clamped.window.page, 2u);
    EXPECT_THAT(ids(clamped.entries), ElementsAre(id(6), id(5), id(4), id(3), id(2), id(1)));
}

TEST(AnalysisPages, CandidatesPerEntryNewestFirstWithoutProtectedOrDismissedEmails)
{
    // Email k has copies 3 and 2: 3 comes first in the list, so its reasons
    // count, while the lower id 2 represents the email. Email j has a
    // protected copy, 9 was dismissed, 8 is recent and personal; 5 and 6 are
    // old, 6 also from a newsletter.
    const Date now(may2024);
    const std::vector<ArchivedMessage> messages { message(8, "a@x.org", std::nullopt, now),
        message(5, "a@x.org", std::nullopt, Date(500)), message(6, "newsletter@x.org", std::nullopt, Date(500)),
        message(4, "a@x.org", "j", Date(400)), message(7, "a@x.org", "j"), message(3, "no-reply@x.org", "k", Date(300)),
        message(2, "a@x.org", "k", Date(300)), message(9, "a@x.org", std::nullopt, Date(100)) };
    const ArchiveAnalysisIndex index(messages, {}, utcCalendar(), now, english());

    // Candidates are 5 and 6 (old) and email k; 8 is recent, j has protected copy 7 and 9 is
    // dismissed.
    const CandidatesPage page = suggestedCandidates(index.all(), { id(7) }, { id(9) }, 0);
    EXPECT_EQ(page.total, 3u);
    // Equal dates order by id.
    EXPECT_THAT(ids(page.items), ElementsAre(id(5), id(6), id(2)));
    const std::vector<std::string> old { "Older than two years" };
    const std::vector<std::string> oldAndBulk { "Older than two years", "Looks like automated or bulk mail" };
    EXPECT_EQ(page.items[0].reasons, old);
    EXPECT_EQ(page.items[1].reasons, oldAndBulk);
    EXPECT_EQ(page.items[2].reasons, oldAndBulk);
    EXPECT_EQ(page.items[2].entry->candidateCopy(), id(3));
    // Dismissing the email's other copy does not hide it.
    EXPECT_EQ(suggestedCandidates(index.all(), {}, { id(2) }, 0).total, 5u);
    EXPECT_EQ(suggestedCandidates(index.all(), {}, { id(3) }, 0).total, 4u);

    EXPECT_FALSE(page.allMarked({}));
    // Copy 3 of email k is still unmarked; once every copy is in the set the page counts as all
    // marked, and an empty page never does.
    EXPECT_FALSE(page.allMarked({ id(5), id(6), id(2) }));
    EXPECT_TRUE(page.allMarked({ id(5), id(6), id(2), id(3), id(9) }));
    EXPECT_FALSE(CandidatesPage {}.allMarked({ id(1) }));
}
