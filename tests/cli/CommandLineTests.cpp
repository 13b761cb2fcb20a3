// Commands run in memory: the real command definitions and controller over a
// manual loop, passwords in memory and a scripted server. The failure paths a
// script meets, with their exit statuses and JSON error objects.
#include "cli/CommandLine.h"

#include "imap/IMAPConnectionError.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"
#include "support/app/FakeScan.h"
#include "support/app/FakeServices.h"
#include "support/app/ManualScheduler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace velmora::testing {
namespace {

// What one command-line run produced: its exit status and everything it wrote to standard output
// and standard error.
struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

// Each test gets its own config, data and home folders through ScopedEnvironment, a manual
// scheduler, an in-memory credential store and a scripted server. The keychain and server are
// shared by every run within a test, so setup done in one run is seen by the next.
class CommandLineTest : public ::testing::Test {
protected:
    // Prepends "velmora" as argv[0] and builds argv from the words' own buffers, which stay alive
    // in words for the whole call.
    Outcome run(std::vector<std::string> words)
    {
        words.insert(words.begin(), "velmora");
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        std::ostringstream out, err;
        cli::CommandServices services;
        services.scheduler = &scheduler;
        // Commands wait by running the manual scheduler until their completion predicate holds.
        services.runUntil = [this](const std::function<bool()>& done) { scheduler.runUntil(done); };
        services.keychain = keychain;
        services.imap = server;
        // Only imap.gmail.example counts as Gmail, so the default imap.example.org account is
        // treated as not Gmail.
        services.isGmailHost = [](const std::string& host) { return host == "imap.gmail.example"; };
        int status = 0;
        {
            cli::CommandContext context(out, err, services);
            status = cli::runCommandLine(context, static_cast<int>(argv.size()), argv.data());
        }
        return {status, out.str(), err.str()};
    }

    // An account with an address, a server and a saved password.
    void setUpAccount(const std::string& server = "imap.example.org")
    {
        // An ASSERT inside a void helper returns from the helper only, not from the test that
        // called it.
        ASSERT_EQ(run({"account", "set", "--address", "me@example.org", "--server", server}).status, 0);
        // The password goes straight into the memory keychain under the address, without any
        // command.
        keychain->passwords["me@example.org"] = "app password";
    }

    static RemoteMessage message(std::int64_t uid)
    {
        RemoteMessage remote;
        // The header date is offset by the uid, so each message gets a distinct date.
        remote.header = {uid, "INBOX", "Hello", "Ann <ann@example.org>", Date(1700000000 + uid)};
        // The uid goes into the subject and Message-ID, so different uids give distinct messages.
        remote.data = "From: Ann <ann@example.org>\r\nSubject: Hello " + std::to_string(uid) + "\r\nMessage-ID: <"
            + std::to_string(uid) + "@example.org>\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nHello\r\n";
        return remote;
    }

    TempFolder folder;
    ScopedEnvironment config {"XDG_CONFIG_HOME", (folder / "config").string()};
    ScopedEnvironment data {"XDG_DATA_HOME", (folder / "data").string()};
    ScopedEnvironment home {"HOME", (folder / "home").string()};
    ManualScheduler scheduler;
    std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<ScriptedMailServer> server = std::make_shared<ScriptedMailServer>();
};

// Makes every later scan rethrow the given error, which lets a case choose how the sync fails.
void throwing(std::exception_ptr error, ScriptedMailServer& server)
{
    server.onScan = [error](const IMAPScanCallbacks&, bool, std::stop_token) { std::rethrow_exception(error); };
}

TEST_F(CommandLineTest, FailuresHaveTheirExitStatusAndAJSONErrorObject)
{
    const auto refused = IMAPConnectionError::authenticationFailed("A1 NO [AUTHENTICATIONFAILED] Invalid credentials");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> words;
        int status;
        std::string message;
    };
    // Each case gives a name for the trace, setup run after the loop's reset, the words before
    // --json, the exit status, and a prefix the JSON message must start with, empty when it is not
    // checked. A refused login exits 3, an unknown command or message exits 2, and the other
    // failures here exit 1.
    const std::vector<Case> cases {
        {"sync without an address", [] {}, {"sync"}, 1, "Enter a source email address first"},
        {"sync without a password",
            [&] {
                setUpAccount();
                keychain->passwords.clear();
            },
            {"sync"}, 1, "Save the source app password first"},
        {"sync refused login", [&] { setUpAccount(), throwing(std::make_exception_ptr(refused), *server); },
            {"sync"}, 3, refused.description()},
        {"sync that gives up",
            [&] { setUpAccount(), throwing(std::make_exception_ptr(IMAPConnectionError::timeout()), *server); },
            {"sync", "--max-retries", "0"}, 1,
            "Gave up after 0 retries: " + IMAPConnectionError::timeout().description()},
        {"folders without a password", [&] { setUpAccount(), keychain->passwords.clear(); }, {"folders"}, 1,
            "Save the source app password first"},
        {"unreachable server",
            [&] {
                setUpAccount();
                server->checkFailure = std::make_exception_ptr(IMAPConnectionError::connectionClosed());
            },
            {"test-connection"}, 1, ""},
        {"unknown command", [] {}, {"frobnicate"}, 2, "Unknown command frobnicate"},
        {"unknown message", [&] { setUpAccount(); }, {"show", "0F0F0F0F-0000-4000-8000-000000000000"}, 2, ""},
        {"prune from a server that is not Gmail", [&] { setUpAccount(); },
            {"prune-gmail", "--yes", "0F0F0F0F-0000-4000-8000-000000000000"}, 1,
            "Server pruning is currently supported only for Gmail IMAP accounts."},
        {"missing .eml file", [&] { setUpAccount(); }, {"import-eml", (folder / "missing.eml").string()}, 1,
            "Could not import 1 file"},
    };
    // Config, data, passwords and server hooks are reset before every case, so no account or
    // failure carries over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder / "config");
        std::filesystem::remove_all(folder / "data");
        keychain->passwords.clear();
        server->onScan = nullptr;
        server->checkFailure = nullptr;
        c.arrange();
        std::vector<std::string> words = c.words;
        // --json is appended to every case so that each failure can be checked as a JSON object.
        words.push_back("--json");
        const Outcome outcome = run(words);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // test-connection reports an unreachable server as a result object with reachable set to
        // false, not as an error object, although it still exits 1.
        if (c.name == std::string("unreachable server")) {
            // Its answer is data: reachable or not.
            auto value = nlohmann::json::parse(outcome.out);
            EXPECT_EQ(value["reachable"], false);
            EXPECT_EQ(value["status"], IMAPConnectionError::connectionClosed().description());
            continue;
        }
        // Parsing without exceptions lets output that is not JSON fail the assert with the raw
        // text shown.
        auto value = nlohmann::json::parse(outcome.out, nullptr, false);
        ASSERT_FALSE(value.is_discarded()) << outcome.out;
        // The JSON error code repeats the exit status.
        EXPECT_EQ(value["error"]["code"], c.status);
        if (!c.message.empty()) {
            EXPECT_TRUE(value["error"]["message"].get<std::string>().starts_with(c.message)) << value.dump();
        }
        // Standard error still carries a line prefixed with the program name.
        EXPECT_NE(outcome.err.find("velmora: "), std::string::npos);
    }
}

// The command does not wait an hour for a server's limit: it stops, says
// when to go on, and exits as a sync that left something out.
TEST_F(CommandLineTest, ASyncTheServerLimitsStopsAndSaysWhenToGoOn)
{
    setUpAccount();
    // A server rejection about exceeded bandwidth limits makes the command stop with status 4
    // instead of retrying.
    throwing(std::make_exception_ptr(IMAPConnectionError::serverRejected(
                 "A1 NO [ALERT] Account exceeded command or bandwidth limits. (Failure)")),
        *server);
    const Outcome outcome = run({"sync", "--json"});
    EXPECT_EQ(outcome.status, 4) << outcome.err;
    auto value = nlohmann::json::parse(outcome.out);
    const std::string text = value["status"];
    // The status text ends with the same time the JSON gives as limitLiftsAt.
    EXPECT_EQ(text,
        "Gmail limits how much mail can be downloaded per day; run the sync again after "
            + value["limitLiftsAt"].get<std::string>());
    // A single scan proves that no retry was attempted.
    EXPECT_EQ(server->scans, 1);
}

TEST_F(CommandLineTest, TheRetryLineNamesTheFailureAndNoRetryBeyondTheLimit)
{
    setUpAccount();
    throwing(std::make_exception_ptr(IMAPConnectionError::timeout()), *server);
    // With one retry allowed, the first failure waits 5 seconds and the second gives up. The next
    // delay, 15s, must never appear.
    const Outcome outcome = run({"sync", "--max-retries", "1"});
    const std::string reason = IMAPConnectionError::timeout().description();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Sync paused — retrying in 5s (" + reason + ")\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("retrying in 15s"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Gave up after 1 retries: " + reason), std::string::npos) << outcome.err;
    // Two scans: the first attempt and the one retry.
    EXPECT_EQ(server->scans, 2);

    // Then the server answers: the sync completes and says what it stored.
    server->onScan = [](const IMAPScanCallbacks& callbacks, bool download, std::stop_token) {
        fakeScan(callbacks, download, {message(1), message(2)});
    };
    const Outcome done = run({"sync", "--json"});
    EXPECT_EQ(done.status, 0) << done.err;
    auto value = nlohmann::json::parse(done.out);
    EXPECT_EQ(value["status"], "Sync complete — 2 new, 0 already archived");
    EXPECT_EQ(value["downloaded"], 2);
}

TEST_F(CommandLineTest, DeletingOnlyProtectedMessagesIsRefused)
{
    setUpAccount();
    server->onScan = [](const IMAPScanCallbacks& callbacks, bool download, std::stop_token) {
        fakeScan(callbacks, download, {message(1)});
    };
    ASSERT_EQ(run({"sync"}).status, 0);
    // The sync stored one message, and list supplies its id for protect and delete.
    auto listed = nlohmann::json::parse(run({"list", "--json"}).out);
    ASSERT_EQ(listed.size(), 1u);
    const std::string id = listed[0]["id"];
    ASSERT_EQ(run({"protect", id}).status, 0);
    const Outcome outcome = run({"delete", "--yes", "--json", id});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(nlohmann::json::parse(outcome.out)["error"]["message"],
        "Nothing was deleted: the chosen messages are protected");
    // The message is still listed, so the refused delete removed nothing.
    EXPECT_EQ(nlohmann::json::parse(run({"list", "--json"}).out).size(), 1u);
}

TEST_F(CommandLineTest, SavesAMessagesAttachmentsIntoAFolder)
{
    setUpAccount();
    server->onScan = [](const IMAPScanCallbacks& callbacks, bool download, std::stop_token) {
        RemoteMessage withFile = message(1);
        withFile.header.subject = "Report";
        // A multipart message with a text body and one attachment whose filename starts with
        // "../".
        withFile.data = "From: Ann <ann@example.org>\r\nSubject: Report\r\nMessage-ID: <r@example.org>\r\n"
                        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                        "Content-Type: text/plain\r\n\r\nSee the report.\r\n--b\r\nContent-Type: text/plain\r\n"
                        "Content-Disposition: attachment; filename=\"../report.txt\"\r\n\r\nfigures\r\n--b--\r\n";
        fakeScan(callbacks, download, {withFile, message(2)});
    };
    ASSERT_EQ(run({"sync"}).status, 0);
    auto listed = nlohmann::json::parse(run({"list", "--json"}).out);
    ASSERT_EQ(listed.size(), 2u);
    std::string report, plain;
    for (const auto& item : listed)
        (item["subject"] == "Report" ? report : plain) = item["id"];
    const auto target = folder / "saved";
    std::filesystem::create_directories(target);

    const Outcome saved = run({"save-attachments", "--json", report, target.string()});
    ASSERT_EQ(saved.status, 0) << saved.err;
    auto value = nlohmann::json::parse(saved.out);
    ASSERT_EQ(value["files"].size(), 1u);
    // The saved file's parent is target itself, so the "../" in the attachment's name did not
    // place it outside the folder.
    EXPECT_EQ(std::filesystem::path(value["files"][0].get<std::string>()).parent_path(), target);
    EXPECT_EQ(platform::readFile(value["files"][0].get<std::string>()), "figures");

    // message(2) has no MIME parts, so saving from it fails with status 1 and says so.
    const Outcome none = run({"save-attachments", "--json", plain, target.string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(nlohmann::json::parse(none.out)["error"]["message"], "This message has no attachments");
}

} // namespace
} // namespace velmora::testing
