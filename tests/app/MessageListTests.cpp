/*
 * Tests the messagelist helpers behind the message list: system folder matching, folder keys,
 * search, counts and selection over in-memory messages. It then checks that newestVisible, reading
 * a page through LocalArchiveStore's database, returns exactly what visibleMessages gives for the
 * whole loaded list cut to the same limit.
 */
#include "app/MessageList.h"
#include "archive/LocalArchiveStore.h"
#include "archive/TestBin.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::messagelist;

namespace {

// Builds a message in the given folder with a fresh random ID and a fixed sender and preview, so
// only folder and subject vary between calls.
ArchivedMessage message(const std::string& folder, const std::string& subject = "Hello")
{
    ArchivedMessage m;
    m.id = UUID::random();
    m.folder = folder;
    m.subject = subject;
    m.sender = "Ann <ann@example.org>";
    m.preview = "See you";
    return m;
}

// Finds a system folder definition by key; an unknown key throws and fails the test.
const SystemFolderDefinition& definition(const std::string& key)
{
    for (const auto& d : systemFolders())
        if (d.key == key)
            return d;
    throw std::logic_error(key);
}

} // namespace

TEST(MessageList, SystemFoldersMatchAliasesAfterKnownPrefixes)
{
    struct Case {
        const char* key;
        const char* folder;
        bool matches;
    };
    // A system folder matches its aliases after a known prefix such as a bracketed account folder
    // or INBOX/, but not as the parent of another folder, nor a longer word like "Inboxes".
    for (const Case& c : std::vector<Case> {
             {"Inbox", "INBOX", true}, {"Sent", "[Gmail]/Sent Mail", true}, {"Sent", "INBOX/Sent", true},
             {"Trash", "[Google Mail]/Bin", true}, {"Trash", "Deleted Messages", true}, {"Spam", "Junk E-mail", true},
             {"Sent", "Sent/2019", false}, {"Archive", "[Gmail]/INBOX/Archive", false}, {"Inbox", "Inboxes", false}})
        EXPECT_EQ(definition(c.key).matches(c.folder), c.matches) << c.key << " / " << c.folder;
}

TEST(MessageList, FolderKeysSearchAndCustomFolders)
{
    std::vector<ArchivedMessage> messages {message("INBOX", "Invoice March"), message("Work/Projects"),
        message("[Gmail]/Sent Mail", "Re: invoice"), message("Work/Projects", "Café plans")};
    // folders keeps first-seen order without duplicates; customFolders leaves out folders a system
    // definition claims.
    EXPECT_EQ(folders(messages), (std::vector<std::string> {"INBOX", "Work/Projects", "[Gmail]/Sent Mail"}));
    EXPECT_EQ(customFolders(messages), std::vector<std::string> {"Work/Projects"});

    EXPECT_EQ(visibleMessages(messages, allMailKey, "").size(), 4u);
    EXPECT_EQ(visibleMessages(messages, "Sent", "").size(), 1u);
    // A folder path works as a key with or without the "folder:" prefix.
    EXPECT_EQ(visibleMessages(messages, "folder:Work/Projects", "").size(), 2u);
    EXPECT_EQ(visibleMessages(messages, "Work/Projects", "").size(), 2u);
    // Search ignores case for plain and accented letters and looks at the folder path as well as
    // the subject.
    EXPECT_EQ(visibleMessages(messages, allMailKey, "INVOICE").size(), 2u);
    EXPECT_EQ(visibleMessages(messages, allMailKey, "café").size(), 1u);
    EXPECT_EQ(visibleMessages(messages, allMailKey, "work/proj").size(), 2u) << "the folder is searched too";
    EXPECT_EQ(visibleMessages(messages, "Inbox", "plans").size(), 0u);
    EXPECT_EQ(visibleIndices(messages, "folder:Work/Projects", "plans"), std::vector<std::uint32_t> {3});

    // Counts exist for system keys with no messages, such as Trash at 0, and for each folder under
    // "folder:" plus its path.
    auto counts = folderCounts(messages);
    for (auto [key, count] : std::vector<std::pair<std::string, std::int64_t>> {{allMailKey, 4}, {"Inbox", 1},
             {"Sent", 1}, {"Trash", 0}, {"folder:Work/Projects", 2}, {"folder:INBOX", 1}})
        EXPECT_EQ(counts[key], count) << key;
}

TEST(MessageList, SelectAllTogglesTheVisibleMessagesAndFiltersCutTheSelection)
{
    std::vector<ArchivedMessage> visible {message("INBOX"), message("INBOX")};
    ArchivedMessage hidden = message("Sent");
    std::unordered_set<UUID> selection {hidden.id, visible[0].id};
    // Not all visible messages are selected, so toggling adds both and keeps the hidden one; the
    // second toggle removes only the visible ones.
    toggleSelectAll(selection, visible);
    EXPECT_EQ(selection.size(), 3u);
    toggleSelectAll(selection, visible);
    EXPECT_EQ(selection, std::unordered_set<UUID> {hidden.id});
    selection.insert(visible[1].id);
    // restrictSelection drops every ID not in the visible list, including the hidden message.
    restrictSelection(selection, visible);
    EXPECT_EQ(selection, std::unordered_set<UUID> {visible[1].id});
}

// The page a command reads from the index is the page the front ends compute
// from the whole list: same rows, same order (ties of one date included),
// same folder filters and searches (many and few full-text candidates, terms
// too short for the index), restored files revived, deleted rows left out.
TEST(MessageListPage, ReadFromTheIndexEqualsTheFilteredWholeList)
{
    velmora::testing::testBin(); // the deletes below go to the test's own Bin
    velmora::testing::TempFolder folder;
    LocalArchiveStore store(folder / "root");
    const std::vector<std::string> folders {"INBOX", "[Gmail]/Sent Mail", "Sent", "Work", "INBOX/Archive", "Spam"};
    std::vector<ArchiveDatabase::BatchRow> rows;
    // 3000 rows: i*7%6 spreads them over the six folders, every second row has another sender,
    // every third an attachment, and dates repeat every 500 values, so ties are common.
    for (int i = 0; i < 3000; ++i) {
        const char* words[] = {"invoice", "Straße", "café", "budget", "x"};
        ArchivedMessage m = message(folders[static_cast<std::size_t>(i * 7 % 6)],
            "Message " + std::to_string(i) + " " + words[i % 5]);
        if (i % 2)
            m.sender = "Bob <bob@work.example>";
        m.hasAttachment = i % 3 == 0;
        m.date = Date(1'000'000.0 + (i * 37 % 500)); // many rows share a date
        std::optional<std::string> path;
        // Only every tenth row gets a file on disk; the other rows have no emlPath.
        if (i % 10 == 0) {
            path = (folder / "root" / "messages" / (std::to_string(i) + ".eml")).string();
            velmora::testing::writeFile(*path, "Subject: x\r\n\r\nbody");
        }
        rows.push_back({m, i + 1, path, std::nullopt});
    }
    store.database()->upsertBatch(rows);
    // Two deleted copies: one stays in the Bin, one's file is put back.
    store.deleteMessages({rows[10].message, rows[20].message}, std::nullopt, /*makeSnapshot=*/false);
    // Rewriting row 20's file after the delete means both load() and the index page must list that
    // row again.
    velmora::testing::writeFile(*rows[20].emlPath, "Subject: x\r\n\r\nbody");

    // Keys include a folder with no messages and a bare path as well as every system folder key.
    std::vector<std::string> keys {allMailKey, "folder:Work", "folder:Nowhere", "Work"};
    for (const auto& definition : systemFolders())
        keys.push_back(definition.key);
    const std::vector<ArchivedMessage> all = store.load();
    const std::vector<std::string> searches {"", "message 1", "MESSAGE", "from:bob", "subject:café folder:sent",
        "ss", "STRASSE has:attachment"};
    for (const std::string& key : keys) {
        for (const std::string& search : searches) {
            // Limits of 1, 20, one below the row count, and -1, which the comparison below treats
            // as no limit.
            for (std::int64_t limit : {1, 20, 2999, -1}) {
                SCOPED_TRACE(key + " / " + search + " / " + std::to_string(limit));
                std::vector<ArchivedMessage> page = newestVisible(store, key, search, limit);
                std::vector<ArchivedMessage> whole = visibleMessages(all, key, search);
                // The whole list is cut only for a non-negative limit, so both sides hold the same
                // number of rows.
                if (limit >= 0 && whole.size() > static_cast<std::size_t>(limit))
                    whole.resize(static_cast<std::size_t>(limit));
                EXPECT_EQ(page, whole);
            }
        }
    }
}
