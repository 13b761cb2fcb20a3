#include "archive/ArchiveWriter.h"
#include "archive/LocalArchiveStore.h"
#include "archive/MessageFixtures.h"
#include "archive/SQLiteProbe.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

using namespace velmora::testing;

constexpr int messageCount = 20;
constexpr int killedRuns = 30;
// Versions of one run are run * versionsPerRun + cycle, so every write differs.
constexpr int versionsPerRun = 1000;

// Every version of every message differs, so a file can be matched to the write that made it.
std::string messageBytes(int uid, int version)
{
    std::string body;
    for (int line = 0; line < 60; ++line)
        body += "Line " + std::to_string(line) + " of message " + std::to_string(uid) + ", version "
            + std::to_string(version) + ".\r\n";
    return rawMessage("m" + std::to_string(uid), "Mon, 06 May 2024 10:20:30 +0000", body);
}

// The files of the records the writer reported stored, one per line.
platform::Path reportFile(const platform::Path& root)
{
    return root.parent_path() / "reported";
}

// Saves every message once per cycle, with a new version each cycle, through
// the sync's batching writer; without a cycle count, until the process is
// killed. Every record reported stored is noted in the report file.
void writeMessages(const platform::Path& root, int run, std::optional<int> cycles)
{
    auto store = std::make_shared<LocalArchiveStore>(root);
    int report = ::open(reportFile(root).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ArchiveWriter writer(store, [report](const ArchivedMessage& record) {
        std::string line = *record.emlPath + "\n";
        if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("report not written");
    });
    for (int cycle = 0; !cycles || cycle < *cycles; ++cycle) {
        for (int uid = 1; uid <= messageCount; ++uid) {
            RemoteMessageHeader header {uid, "INBOX", "m" + std::to_string(uid), "Ann", Date(1000)};
            std::string bytes = messageBytes(uid, run * versionsPerRun + cycle % versionsPerRun);
            LocalArchiveStore::FolderProgressMark mark {SyncMode::download, 7};
            // Half the messages arrive in pieces into a staged file, as a sync streams them.
            if (uid % 2 == 0) {
                writer.add({header, bytes, mark, std::nullopt});
                continue;
            }
            platform::StagedFile file = store->stagedMessageFile("INBOX");
            for (std::size_t at = 0; at < bytes.size(); at += 1000)
                file.append(std::string_view(bytes).substr(at, 1000));
            writer.add({header, std::nullopt, mark, std::move(file)});
        }
        writer.drain();
    }
}

// Runs the writer in a child process: killed with SIGKILL after the delay, or
// to the end of one cycle without one.
void runWriter(const platform::Path& root, int run, std::optional<std::chrono::microseconds> killAfter)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            writeMessages(root, run, killAfter ? std::nullopt : std::optional<int>(1));
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    if (killAfter) {
        ::usleep(static_cast<useconds_t>(killAfter->count()));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (killAfter)
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer stopped before the kill";
    else
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed";
}

std::vector<std::string_view> splitReport(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
        lines.push_back(text.substr(0, end));
    return lines;
}

// The index is sound and every live row's file is one complete version of its
// message, and every record reported stored has its row.
void expectConsistent(const platform::Path& root, int run)
{
    SQLiteProbe probe(root / "archive.sqlite");
    EXPECT_EQ(probe.value("PRAGMA integrity_check"), "ok");
    // Killed before the schema was committed: an empty file.
    std::string tables = probe.value(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('messages', 'message_search')");
    if (tables == "0")
        return;
    ASSERT_EQ(tables, "2");
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages WHERE deleted_at IS NULL"),
        probe.value("SELECT count(*) FROM message_search"));
    // The folder's recorded progress never runs ahead of its rows: every UID
    // up to it has a live row (whose file is checked below).
    std::string highest = probe.value("SELECT coalesce(max(highest_uid), 0) FROM folder_sync_state");
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages WHERE deleted_at IS NULL AND uid <= " + highest), highest);
    // Nothing reported stored is missing.
    std::string reported = platform::pathExists(reportFile(root)) ? platform::readFile(reportFile(root)) : "";
    for (std::string_view path : splitReport(reported)) {
        EXPECT_EQ(probe.value("SELECT count(*) FROM messages WHERE deleted_at IS NULL AND eml_path = '"
                      + platform::Path(path).lexically_relative(root).string() + "'"),
            "1")
            << path << " was reported stored";
    }
    for (const std::string& row : probe.column("SELECT uid || ' ' || eml_path FROM messages")) {
        int uid = std::stoi(row);
        platform::Path path = root / row.substr(row.find(' ') + 1);
        std::string bytes = platform::readFile(path);
        size_t marker = bytes.find(", version ");
        int version = marker == std::string::npos ? -1 : std::atoi(bytes.c_str() + marker + 10);
        EXPECT_TRUE(version >= 0 && version < (run + 1) * versionsPerRun && bytes == messageBytes(uid, version))
            << path << " holds " << bytes.size() << " bytes that no write made";
    }
}

TEST(ArchiveCrashSafety, AWriterKilledAtRandomMomentsLeavesAConsistentArchiveThatConverges)
{
    TempFolder folder;
    platform::Path root = folder / "root";
    const unsigned seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // From before the index is open to well into the writes (each costs a few syncs).
    std::uniform_int_distribution<int> delay(0, 60'000);

    for (int run = 0; run < killedRuns; ++run) {
        runWriter(root, run, std::chrono::microseconds(delay(random)));
        if (platform::pathExists(root / "archive.sqlite"))
            expectConsistent(root, run);
        if (::testing::Test::HasFailure())
            return;
    }

    // A run to the end converges on one live row per message holding the last version.
    runWriter(root, killedRuns, std::nullopt);
    expectConsistent(root, killedRuns);
    SQLiteProbe probe(root / "archive.sqlite");
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages WHERE deleted_at IS NULL"), std::to_string(messageCount));
    for (int uid = 1; uid <= messageCount; ++uid)
        EXPECT_EQ(platform::readFile(root / "messages" / "INBOX" / (std::to_string(uid) + ".eml")),
            messageBytes(uid, killedRuns * versionsPerRun));
}

} // namespace
} // namespace velmora
