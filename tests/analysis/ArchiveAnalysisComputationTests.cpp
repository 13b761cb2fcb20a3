/*
 * Tests the archive-wide figures: statistics that count folder copies once, delete-candidate
 * reasons and exclusions, computeArchiveAnalysis on an archive written to a temporary folder, and
 * agreement between figures read from the archive database's index and those computed from the
 * loaded message list.
 */
#include "AnalysisFixtures.h"

#include "analysis/ArchiveAnalysisInput.h"
#include "analysis/ArchiveAnalysisResult.h"
#include "analysis/ArchiveStatisticsFigures.h"
#include "archive/ArchiveDeduplication.h"
#include "archive/LocalArchiveStore.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace velmora::testing;
using ::testing::ElementsAre;

namespace {

// The reason texts as strings, for comparing with candidateReasonTexts.
const std::string older(olderThanTwoYearsReason);
const std::string bulk(bulkMailReason);

ArchivedMessage withSubject(ArchivedMessage message, std::string subject)
{
    message.subject = std::move(subject);
    return message;
}

} // namespace

TEST(ArchiveStatistics, CountsFolderCopiesOnceAndSizesOfUniqueMessages)
{
    // No messages give default statistics.
    EXPECT_EQ(archiveStatistics({}, {}, {}), ArchiveStatistics {});

    ArchivedMessage first = message(1, "a@x.org", "k", Date(100));
    first.hasAttachment = true;
    const std::vector<ArchivedMessage> messages { first, message(2, "a@x.org", "k", Date(50)),
        message(3, "a@x.org", "k", Date(300)), message(4, "b@x.org", std::nullopt, Date(200)) };
    const std::vector<ArchivedMessage> unique { messages[0], messages[3] };
    // Stored counts all four copies; unique, attachments, bytes and dates come from the unique
    // list only: copy 2's 99 bytes and the dates 50 and 300 of copies 2 and 3 are not counted.
    const ArchiveStatistics statistics = archiveStatistics(messages, pointersTo(unique), { { id(1), 10 }, { id(2), 99 } });
    EXPECT_EQ(statistics.storedMessages, 4);
    EXPECT_EQ(statistics.uniqueMessages, 2);
    EXPECT_EQ(statistics.attachments, 1);
    EXPECT_EQ(statistics.totalBytes, 10); // message 4 has no size; 2 is not unique
    EXPECT_EQ(statistics.oldestDate, Date(100));
    EXPECT_EQ(statistics.newestDate, Date(200));
}

TEST(DeleteCandidates, ReasonsFollowTheCutOffAndBulkMailTests)
{
    const Calendar calendar = Calendar::inTimeZone("Europe/London");
    const Date now(may2024);
    const Date cutoff = candidateCutoff(now, calendar);
    // Two calendar years back from 2024-05-01 span 2023 and leap day 2024, 365 + 366 days.
    EXPECT_EQ(cutoff, Date(may2024 - (365 + 366) * 86400.0)); // 2022-05-01T10:20:30Z
    EXPECT_EQ(candidateCutoff(Date(INFINITY), calendar), Date(INFINITY));

    struct Case {
        ArchivedMessage message;
        std::vector<std::string> reasons;
    };
    // The cut-off date itself is not older, one second before is. "no-reply" and "newsletter"
    // match the sender in any case, "noreply" does not, and "unsubscribe" counts only in the
    // subject.
    const std::vector<Case> cases {
        { message(1, "a@x.org", std::nullopt, cutoff), {} },
        { message(2, "a@x.org", std::nullopt, Date(cutoff.secondsSince1970() - 1)), { older } },
        { message(3, "No-Reply Service <service@x.org>"), { bulk } },
        { message(4, "noreply@x.org"), {} },
        { message(5, "The NEWSLETTER team"), { bulk } },
        { withSubject(message(6, "a@x.org"), "Please UNSUBSCRIBE me"), { bulk } },
        { withSubject(message(7, "unsubscribe@x.org"), "Hello"), {} }, // only the subject is tested for it
        { message(8, "no-reply@x.org", std::nullopt, Date(0)), { older, bulk } },
    };
    std::vector<ArchivedMessage> unique;
    for (const Case& c : cases)
        unique.push_back(c.message);
    const std::vector<DeleteCandidate> candidates = deleteCandidates(pointersTo(unique), {}, cutoff, english());
    size_t next = 0;
    // Candidates are expected in input order, skipping cases without reasons, with none left over.
    for (const Case& c : cases) {
        if (c.reasons.empty())
            continue;
        ASSERT_LT(next, candidates.size());
        EXPECT_EQ(candidates[next].id(), c.message.id);
        EXPECT_EQ(candidateReasonTexts(candidates[next].reasons), c.reasons) << c.message.sender;
        ++next;
    }
    EXPECT_EQ(next, candidates.size());
}

TEST(DeleteCandidates, ProtectedAndDismissedMessagesNeverAreCandidates)
{
    const std::vector<ArchivedMessage> unique { message(1, "no-reply@x.org", std::nullopt, Date(0)),
        message(2, "no-reply@x.org", std::nullopt, Date(0)), message(3, "no-reply@x.org", std::nullopt, Date(0)) };
    ArchiveReviewState review;
    review.protectedMessages = { id(1) };
    review.dismissedCandidates = { id(2) };
    review.markedForDeletion = { id(3) }; // plays no part
    // All three are old bulk mail, so only protection and dismissal can remove one.
    const auto candidates = deleteCandidates(pointersTo(unique), review, Date(may2024), english());
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].id(), id(3));
}

TEST(ComputeArchiveAnalysis, ReadsSizesDiskUsageAndSnapshotsFromARealArchive)
{
    TempFolder folder;
    const platform::Path root = folder / "root";
    const LocalArchiveStore store(root);
    writeFile(root / "messages" / "INBOX" / "1.eml", std::string(120, 'a'));
    writeFile(root / "messages" / "Archive" / "1.eml", std::string(80, 'b'));
    writeFile(root / "snapshots" / "snapshot-2024-05-01T10-20-30Z-X.tar.gz", std::string(1000, 'c'));

    // Messages 1 and 2 share key k; 3 points at a file that does not exist and 4 has no file, so
    // neither has a size.
    std::vector<ArchivedMessage> messages { message(1, "no-reply@x.org", "k", Date(0)), message(2, "a@x.org", "k"),
        message(3, "a@x.org"), message(4, "a@x.org") };
    messages[0].emlPath = (root / "messages" / "INBOX" / "1.eml").string();
    messages[1].emlPath = (root / "messages" / "Archive" / "1.eml").string();
    messages[2].emlPath = (root / "messages" / "INBOX" / "gone.eml").string(); // deleted outside the program

    const ArchiveAnalysisResult result
        = computeArchiveAnalysis(store, messages, {}, Date(may2024), utcCalendar(), english());
    EXPECT_EQ(result.messageSizes, (MessageSizes { { id(1), 120 }, { id(2), 80 } }));
    EXPECT_EQ(result.statistics.storedMessages, 4);
    EXPECT_EQ(result.statistics.uniqueMessages, 3);
    // Email k counts once, with copy 1's 120 bytes.
    EXPECT_EQ(result.statistics.totalBytes, 120);
    ASSERT_EQ(result.deleteCandidates.size(), 1u);
    EXPECT_EQ(result.deleteCandidates[0].id(), id(1));
    // Copy 1 is both old (date 0) and from a no-reply sender.
    EXPECT_EQ(candidateReasonTexts(result.deleteCandidates[0].reasons), (std::vector<std::string> { older, bulk }));
    EXPECT_EQ(result.diskSize, store.diskUsage());
    EXPECT_EQ(result.snapshots, store.snapshotInfo());
    // The one file in the snapshots folder is listed as one snapshot.
    EXPECT_EQ(result.snapshots.size(), 1u);
}

TEST(ComputeArchiveAnalysis, AnEmptyArchiveHasNoFigures)
{
    TempFolder folder;
    const LocalArchiveStore store(folder / "root");
    const ArchiveAnalysisResult result = computeArchiveAnalysis(store, {}, {}, Date(may2024), utcCalendar(), english());
    EXPECT_EQ(result.statistics, ArchiveStatistics {});
    EXPECT_TRUE(result.messageSizes.empty());
    EXPECT_TRUE(result.deleteCandidates.empty());
    EXPECT_TRUE(result.snapshots.empty());
}

// What `velmora status` reads from the index equals what the controller
// computes from the whole list: folder copies counted once (their newest
// copy), sizes of the files on disk, deleted rows left out.
TEST(ArchiveStatistics, FromTheIndexEqualTheFiguresOfTheWholeList)
{
    // 1,500 emails with one to three folder copies, some with varied senders, subjects and dates,
    // every tenth without a key and every fifth without a file, then two copies removed, so both
    // ways of computing face the same mix.
    TempFolder folder;
    const platform::Path root = folder / "root";
    const LocalArchiveStore store(root);
    const std::vector<std::string> folders {"INBOX", "[Gmail]/All Mail", "Work"};
    std::vector<ArchiveDatabase::BatchRow> rows;
    for (int email = 0; email < 1500; ++email) {
        const int copies = 1 + email % 3;
        for (int copy = 0; copy < copies; ++copy) {
            ArchivedMessage m;
            m.folder = folders[static_cast<std::size_t>(copy)];
            m.subject = "Email " + std::to_string(email);
            // Copies may differ where a server says so: the first in the list
            // decides the candidate, the representative the domain.
            m.sender = copy == 1 && email % 7 == 0 ? "Letters <newsletter@y.org>" : "a@x.org";
            // Such a sender has no address, so it yields no domain.
            if (email % 11 == 0)
                m.sender = "undisclosed";
            m.subject += email % 13 == 0 ? " (unsubscribe)" : "";
            m.date = Date(1.0e9 + email % 700 * 3600.0 + (email % 3 == 0 ? copy * 60.0 : 0) + (email % 2) * 6.0e8);
            m.hasAttachment = email % 4 == 0;
            if (email % 10 != 0)
                m.deduplicationKey = "sha256:" + std::to_string(email);
            std::optional<std::string> path;
            if (email % 5 != 0) { // the others are indexed by their header alone
                path = (root / "messages" / m.folder / (std::to_string(email) + ".eml")).string();
                writeFile(*path, std::string(static_cast<std::size_t>(50 + email), 'm'));
            }
            rows.push_back({m, email + 1, path, std::nullopt});
        }
    }
    store.database()->upsertBatch(rows);
    // Email 0 fills row 0 and email 1 rows 1 and 2, so rows 3 and 4 are two of email 2's three
    // copies; their files are removed before their rows are deleted.
    for (std::size_t i : {3u, 4u}) { // two of the three copies of one email, gone to the Bin
        ArchivedMessage gone = rows[i].message;
        gone.emlPath = rows[i].emlPath;
        std::filesystem::remove(*gone.emlPath);
        store.database()->deleteMessages({gone});
    }

    const std::vector<ArchivedMessage> messages = store.load();
    const ArchiveStatistics whole = archiveStatistics(
        messages, ArchiveDeduplication::uniqueMessages(messages), readMessageSizes(root, messages));
    // Guards the comparison: the data must hold duplicate copies for counting them once to matter.
    EXPECT_GT(whole.storedMessages, whole.uniqueMessages);
    EXPECT_EQ(store.statistics(), whole);

    // The analysis index read from the archive's index equals the one the
    // controller builds from its whole list, entry for entry.
    const Date now(may2024);
    const auto read = readAnalysisIndex(store, utcCalendar(), now, english());
    ASSERT_TRUE(read);
    const ArchiveAnalysisIndex built(messages, readMessageSizes(root, messages), utcCalendar(), now, english());
    // Turns each entry into one line and sorts the lines, so the comparison ignores entry order
    // but checks every field and copy id.
    auto described = [](const ArchiveAnalysisIndex& index) {
        std::vector<std::string> lines;
        for (const ArchiveAnalysisEntry& entry : index.entries()) {
            std::string line = entry.id.text() + " " + std::to_string(entry.date.secondsSince1970()) + " "
                + std::to_string(entry.size) + " " + std::string(entry.domain()) + " " + std::to_string(entry.year)
                + " " + std::to_string(entry.reasons) + " " + entry.candidateCopy().text();
            for (const UUID& copy : entry.copyIDs())
                line += " " + copy.text();
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(described(*read), described(built));
    EXPECT_EQ(read->entries().size(), static_cast<std::size_t>(whole.uniqueMessages));
    EXPECT_EQ(read->years(), built.years());
    const ArchiveAnalysisEntry& some = read->entries()[read->entries().size() / 2];
    // The message read back for an entry equals the one the store returns for that id.
    EXPECT_EQ(read->message(some), store.message(some.id));
}
