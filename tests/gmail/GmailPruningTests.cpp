/*
 * Runs GmailPruning end to end against FakeGmailServer: each test delivers emails into fake Gmail
 * folders, writes local copies into a LocalArchive and prunes them, recording every progress
 * report. A prune first has a verifying pass that must match each target in its own folder before
 * anything changes. Then a moving pass labels each email \Trash, and the tests check the resulting
 * folders, the exact modifying commands and the report sequence. Parameterised cases cover the
 * doubts that refuse before any move. Fault settings on the fake cover edits between passes,
 * refused or ignored labels, dropped connections, stop requests and a server without Gmail
 * extensions.
 */
#include "GmailTestSupport.h"

#include "gmail/GmailPruning.h"
#include "gmail/IMAPGmailPruneSession.h"
#include "imap/Cancellation.h"
#include "imap/IMAPConnectionError.h"
#include "support/gmail/FakeGmailServer.h"
#include "support/imap/ConnectionErrorOf.h"

#include <gmock/gmock.h>

#include <thread>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Failures are compared by their exact text, so these must match the messages the pruning code
// throws.
const std::string ambiguousMatch =
    "A Gmail match is ambiguous or differs from the local email. Local emails have been kept.";
const std::string notMatched = "An email could not be matched in Gmail. Local emails have been kept.";
const std::string changedDuringPruning = "A Gmail email changed during pruning. Local emails have been kept.";
const std::string notInBin = "Could not verify the email in Gmail\u2019s Bin. Local emails have been kept.";

// Phase names as they appear in progress reports. Tests use them to tell the two passes apart.
const std::string verifying = "Verifying emails";
const std::string moving = "Moving emails to Gmail\u2019s Bin";
const std::string bin = FakeGmailMailbox::bin;
const std::string allMail = FakeGmailMailbox::allMail;

const std::string emailA = mail("<a@example.com>");
const std::string emailB = mail("<b@example.com>");
const std::string emailC = mail("<c@example.com>");

// Prunes through a real IMAP session over TLS against the Gmail-like fake.
class GmailPruningAgainstFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives every test a Work folder on the fake, which several deliveries below use.
        server.mailbox([](FakeGmailMailbox& mailbox) { mailbox.addFolder("Work"); });
    }

    // Where a local copy lives and the server email it stands for.
    GmailPruneTarget localCopy(const std::string& folder, const std::string& bytes)
    {
        std::size_t at = archive.add(folder, bytes);
        // The Message-ID is dereferenced unchecked, so bytes must contain one. The target points
        // at the file the archive just wrote.
        return GmailPruneTarget(folder, *EmailContent::messageID(bytes), archive.root(), platform::Path(*archive.messages[at].emlPath));
    }

    std::size_t onServer(const std::string& bytes, const std::vector<std::string>& folders)
    {
        // server.mailbox runs the lambda on the fake's mailbox and hands back its result, here the
        // delivered message's index.
        return server.mailbox([&](FakeGmailMailbox& mailbox) { return mailbox.deliver(bytes, folders); });
    }

    std::vector<std::string> foldersOf(std::size_t message)
    {
        return server.mailbox([&](FakeGmailMailbox& mailbox) { return mailbox.foldersOf(message); });
    }

    std::int64_t uidIn(std::size_t message, const std::string& folder)
    {
        // A message absent from the folder gives 0, so a lookup that finds nothing still returns a
        // number.
        return server.mailbox([&](FakeGmailMailbox& mailbox) { return mailbox.uidIn(message, folder).value_or(0); });
    }

    void prune(const std::vector<GmailPruneTarget>& targets, const GmailPruning::ProgressHandler& onProgress = {},
        std::stop_token stop = {})
    {
        // Every report is stored in reports before the test's own handler sees it, so handlers
        // that throw or edit files still leave a full record. The 5s value is the wait limit.
        GmailPruning::signInAndMoveToTrash("127.0.0.1", server.port(), server.options().username,
            SignInCredential::appPassword(server.options().password), targets,
            [&](const GmailPruneProgress& progress) {
                reports.push_back(progress);
                if (onProgress)
                    onProgress(progress);
            },
            stop, 5s);
    }

    static std::string labelCommand(std::int64_t uid)
    {
        // The exact STORE text the fake records for adding the \Trash label to one UID. It is
        // compared against modifyingCommands.
        return "UID STORE " + std::to_string(uid) + " +X-GM-LABELS (\\Trash)";
    }

    TempFolder data;
    ScopedEnvironment xdg {"XDG_DATA_HOME", data.path().string()}; // the folder report goes here
    FakeGmailServer server;
    LocalArchive archive;
    std::vector<GmailPruneProgress> reports;
};

TEST_F(GmailPruningAgainstFake, MovesVerifiedEmailsToTheBinAndTouchesNothingElse)
{
    std::size_t a = onServer(emailA, {"INBOX", "Work"});
    std::size_t b = onServer(emailB, {"INBOX"});
    std::size_t c = onServer(emailC, {"INBOX"});
    std::size_t old = onServer(mail("<old@example.com>"), {bin});
    // UIDs are read before pruning so the STORE commands and C's unchanged UID can be checked
    // afterwards.
    std::int64_t aInInbox = uidIn(a, "INBOX"), bInInbox = uidIn(b, "INBOX"), cInInbox = uidIn(c, "INBOX");
    // The local archive holds A in three folders and B once; A is selected in Work.
    archive.add("INBOX", emailA);
    archive.add("INBOX", emailB);
    std::size_t selected = archive.add("Work", emailA);
    archive.add(allMail, emailA);
    archive.add("INBOX", emailC);
    // Index 1 is B in INBOX, since entries are numbered in the order added: A INBOX, B INBOX, A
    // Work, A All Mail, C INBOX.
    GmailPrunePreparation prepared = GmailPruneTarget::prepare(archive.root(), archive.messages, {archive.messages[selected].id, archive.messages[1].id}, {});
    ASSERT_EQ(prepared.targets.size(), 2u);
    // Four copies are the three local copies of A plus B. C is not selected.
    ASSERT_EQ(prepared.copies.size(), 4u);

    prune(prepared.targets);

    EXPECT_THAT(foldersOf(a), ElementsAre(bin));
    EXPECT_THAT(foldersOf(b), ElementsAre(bin));
    EXPECT_THAT(foldersOf(c), ElementsAre("INBOX", allMail));
    EXPECT_EQ(uidIn(c, "INBOX"), cInInbox);
    EXPECT_THAT(foldersOf(old), ElementsAre(bin));
    // Only two STOREs, both on INBOX UIDs: A's target comes from its first archive copy, in INBOX,
    // even though its Work copy was selected. A single label takes A out of Work as well.
    EXPECT_THAT(server.modifyingCommands(), ElementsAre(labelCommand(aInInbox), labelCommand(bInInbox)));
    // Each verified email adds a report. The fourth value rises only in the moving pass, as each
    // email reaches the Bin.
    EXPECT_THAT(reports,
        ElementsAre(GmailPruneProgress {verifying, 0, 2, 0}, GmailPruneProgress {verifying, 1, 2, 0},
            GmailPruneProgress {verifying, 2, 2, 0}, GmailPruneProgress {moving, 0, 2, 0},
            GmailPruneProgress {moving, 1, 2, 1}, GmailPruneProgress {moving, 2, 2, 2}));
}

TEST_F(GmailPruningAgainstFake, EmailsAlreadyInTheBinCountAsMovedWithoutALabel)
{
    std::size_t a = onServer(emailA, {bin});
    onServer(emailB, {bin});
    // The second local copy was synced from the Bin itself.
    prune({localCopy("INBOX", emailA), localCopy(bin, emailB)});

    EXPECT_THAT(foldersOf(a), ElementsAre(bin));
    EXPECT_THAT(server.modifyingCommands(), IsEmpty());
    // Emails already in the Bin raise the fourth value during verification. The moving pass then
    // reports once, at 2 of 2, with no STORE sent.
    EXPECT_THAT(reports,
        ElementsAre(GmailPruneProgress {verifying, 0, 2, 0}, GmailPruneProgress {verifying, 1, 2, 1},
            GmailPruneProgress {verifying, 2, 2, 2}, GmailPruneProgress {moving, 2, 2, 2}));
}

TEST_F(GmailPruningAgainstFake, RepeatingAFinishedPruneAddsNoLabel)
{
    std::size_t a = onServer(emailA, {"INBOX", "Work"});
    std::vector<GmailPruneTarget> targets {localCopy("Work", emailA)};
    prune(targets);
    reports.clear();

    prune(targets); // a second connection to the same server

    EXPECT_THAT(foldersOf(a), ElementsAre(bin));
    // The one command is the first prune's label. The repeat finds A already in the Bin and
    // reports it as moved.
    EXPECT_EQ(server.modifyingCommands().size(), 1u);
    EXPECT_EQ(reports.back(), (GmailPruneProgress {moving, 1, 1, 1}));
}

TEST_F(GmailPruningAgainstFake, RejectedSignInChangesNothing)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    auto error = connectionErrorOf([&] {
        GmailPruning::signInAndMoveToTrash("127.0.0.1", server.port(), server.options().username, SignInCredential::appPassword("wrong password"),
            {localCopy("INBOX", emailA)}, {}, {}, 5s);
    });
    // The wrong password must fail at sign-in, so no verify or move command is ever sent.
    EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::authenticationFailed);
    EXPECT_THAT(server.modifyingCommands(), IsEmpty());
    EXPECT_THAT(foldersOf(a), ElementsAre("INBOX", allMail));
}

TEST_F(GmailPruningAgainstFake, AnEmptyListReportsOnceAndNeverContactsTheServer)
{
    prune({});
    // An empty list still gets one moving report of 0 of 0. The fake records no command at all,
    // not even a login.
    EXPECT_THAT(reports, ElementsAre(GmailPruneProgress {moving, 0, 0, 0}));
    EXPECT_THAT(server.commands(), IsEmpty());
}

TEST_F(GmailPruningAgainstFake, AnEmptyListSendsNothingOnAnOpenSession)
{
    // Works below signInAndMoveToTrash: a session of its own signs in and looks up the trash
    // mailbox, then moveToTrash is called directly with nothing to move.
    IMAPSession session("127.0.0.1", server.port(), {}, 5s);
    session.connected().login(server.options().username, server.options().password);
    std::string trash = session.gmailTrashMailbox();
    EXPECT_EQ(trash, bin);
    std::size_t before = server.commands().size();
    IMAPGmailPruneSession pruneSession(session);
    GmailPruning::moveToTrash({}, trash, pruneSession, [&](const GmailPruneProgress& p) { reports.push_back(p); });
    EXPECT_EQ(server.commands().size(), before);
    EXPECT_THAT(reports, ElementsAre(GmailPruneProgress {moving, 0, 0, 0}));
}

struct VerificationRefusal {
    const char* name;
    std::function<void(FakeGmailMailbox&)> serverHolds; // besides B in INBOX
    // The folder the local copy of A claims to come from, where verification looks for it.
    std::string localFolderOfA;
    std::string reason;

    friend void PrintTo(const VerificationRefusal& test, std::ostream* out) { *out << test.name; }
};

class GmailVerificationRefusals : public GmailPruningAgainstFake,
                                  public ::testing::WithParamInterface<VerificationRefusal> {};

// A doubt about any email stops the whole operation before anything moves,
// even the emails verified before it.
TEST_P(GmailVerificationRefusals, StopBeforeAnythingMoves)
{
    const VerificationRefusal& test = GetParam();
    std::size_t b = onServer(emailB, {"INBOX"});
    server.mailbox([&](FakeGmailMailbox& mailbox) { test.serverHolds(mailbox); });

    // B comes first and verifies cleanly. The doubt about A still refuses the whole prune, and no
    // STORE reaches B.
    EXPECT_EQ(errorOf([&] { prune({localCopy("INBOX", emailB), localCopy(test.localFolderOfA, emailA)}); }),
        test.reason);
    EXPECT_THAT(server.modifyingCommands(), IsEmpty());
    EXPECT_THAT(foldersOf(b), ElementsAre("INBOX", allMail));
}

// Same-folder doubts, meaning two identical copies, a copy beside a look-alike id, or a copy with
// other bytes, refuse as ambiguous. Absence from the named folder refuses as not matched, even
// when A sits in another folder or in the Bin. The Bin only counts as moved for a single exact
// copy.
INSTANTIATE_TEST_SUITE_P(Doubts, GmailVerificationRefusals,
    ::testing::Values(
        VerificationRefusal {"TwoMatchesInTheFolder",
            [](FakeGmailMailbox& m) {
                // Two identical deliveries make two candidates in INBOX, and verification refuses
                // to choose between them.
                m.deliver(emailA, {"INBOX"});
                m.deliver(emailA, {"INBOX"});
            },
            "INBOX", ambiguousMatch},
        VerificationRefusal {"LookAlikeMessageIDInTheFolder",
            [](FakeGmailMailbox& m) {
                // A second message whose Message-ID header only begins like A's still makes the
                // match ambiguous.
                m.deliver(emailA, {"INBOX"});
                m.deliver(mail("<a@example.com> (resent)"), {"INBOX"});
            },
            "INBOX", ambiguousMatch},
        VerificationRefusal {"DifferentBytesInTheFolder",
            [](FakeGmailMailbox& m) { m.deliver(mail("<a@example.com>", "Changed."), {"INBOX"}); }, "INBOX",
            ambiguousMatch},
        VerificationRefusal {"NowhereOnTheServer", [](FakeGmailMailbox&) {}, "INBOX", notMatched},
        VerificationRefusal {"OnlyInAnotherFolder", [](FakeGmailMailbox& m) { m.deliver(emailA, {"Work"}); },
            "INBOX", notMatched},
        VerificationRefusal {"TwiceInTheBin",
            [](FakeGmailMailbox& m) {
                // Two copies in the Bin are not taken as already moved, even though the target
                // names INBOX.
                m.deliver(emailA, {bin});
                m.deliver(emailA, {bin});
            },
            "INBOX", notMatched},
        VerificationRefusal {"DifferentBytesInTheBin",
            [](FakeGmailMailbox& m) { m.deliver(mail("<a@example.com>", "Changed."), {bin}); }, "INBOX",
            notMatched},
        VerificationRefusal {"TargetFolderIsTheBinAndItIsThereTwice",
            [](FakeGmailMailbox& m) {
                // Naming the Bin as the target folder does not help. Two copies there still
                // refuse.
                m.deliver(emailA, {bin});
                m.deliver(emailA, {bin});
            },
            bin, notMatched}),
    [](const ::testing::TestParamInfo<VerificationRefusal>& info) { return info.param.name; });

TEST_F(GmailPruningAgainstFake, ServerEmailChangedBetweenThePassesStopsAtThatEmail)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    std::size_t b = onServer(emailB, {"INBOX"});
    std::size_t c = onServer(emailC, {"INBOX"});
    // The fake changes B after verification, so the moving pass must compare again before
    // labelling each email.
    server.mailbox([&](FakeGmailMailbox& m) {
        m.faults.changeMessage = b; // after its verification fetch
        m.faults.changedBytes = mail("<b@example.com>", "Edited on the server.");
    });

    EXPECT_EQ(errorOf([&] {
        prune({localCopy("INBOX", emailA), localCopy("INBOX", emailB), localCopy("INBOX", emailC)});
    }),
        changedDuringPruning);
    // A was labelled before B's change was seen, so its move stands. C is never reached, and the
    // last report is 1 of 3.
    EXPECT_THAT(foldersOf(a), ElementsAre(bin));
    EXPECT_THAT(foldersOf(b), ElementsAre("INBOX", allMail));
    EXPECT_THAT(foldersOf(c), ElementsAre("INBOX", allMail));
    EXPECT_EQ(server.modifyingCommands().size(), 1u);
    EXPECT_EQ(reports.back(), (GmailPruneProgress {moving, 1, 3, 1}));
}

TEST_F(GmailPruningAgainstFake, LocalFileChangedBetweenThePassesStopsAtThatEmail)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    std::size_t b = onServer(emailB, {"INBOX"});
    std::vector<GmailPruneTarget> targets {localCopy("INBOX", emailA), localCopy("INBOX", emailB)};
    // archive.messages[1] is B because localCopy added A first. The edit lands after verification
    // but before any label.
    auto editLocalB = [&](const GmailPruneProgress& progress) {
        if (progress.phase == moving && progress.completed == 0)
            writeFile(*archive.messages[1].emlPath, mail("<b@example.com>", "Edited here."));
    };

    EXPECT_EQ(errorOf([&] { prune(targets, editLocalB); }), changedDuringPruning);
    EXPECT_THAT(foldersOf(a), ElementsAre(bin));
    EXPECT_THAT(foldersOf(b), ElementsAre("INBOX", allMail));
}

TEST_F(GmailPruningAgainstFake, RefusedLabelPassesTheServerLineThroughAndMovesNothing)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    // The fake answers STORE with a refusal. The server's own line must survive into the error
    // detail.
    server.mailbox([](FakeGmailMailbox& m) { m.faults.store = FakeGmailMailbox::StoreBehaviour::refuse; });

    auto error = connectionErrorOf([&] { prune({localCopy("INBOX", emailA)}); });
    EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::serverRejected);
    EXPECT_THAT(error.detail(), ::testing::HasSubstr("NO STORE attempt on READ-ONLY folder"));
    EXPECT_THAT(foldersOf(a), ElementsAre("INBOX", allMail));
}

TEST_F(GmailPruningAgainstFake, EmailThatNeverArrivesInTheBinStopsThePrune)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    std::size_t b = onServer(emailB, {"INBOX"});
    // The fake accepts STORE but leaves the email where it was. The prune checks the Bin after
    // labelling A and stops before labelling B.
    server.mailbox([](FakeGmailMailbox& m) { m.faults.store = FakeGmailMailbox::StoreBehaviour::ignore; });

    EXPECT_EQ(errorOf([&] { prune({localCopy("INBOX", emailA), localCopy("INBOX", emailB)}); }), notInBin);
    EXPECT_THAT(foldersOf(a), ElementsAre("INBOX", allMail));
    EXPECT_THAT(foldersOf(b), ElementsAre("INBOX", allMail));
    EXPECT_EQ(server.modifyingCommands().size(), 1u); // B was never labelled
}

TEST_F(GmailPruningAgainstFake, ConnectionDroppedMidPassLeavesTheLaterEmailsInPlace)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    std::size_t b = onServer(emailB, {"INBOX"});
    server.mailbox([](FakeGmailMailbox& m) {
        // The connection closes at the second STORE, so A's label stands and B is never sent one.
        m.faults.dropAtCommand = "UID STORE";
        m.faults.dropAtOccurrence = 2;
    });

    auto error = connectionErrorOf([&] { prune({localCopy("INBOX", emailA), localCopy("INBOX", emailB)}); });
    EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::connectionClosed);
    EXPECT_THAT(foldersOf(a), ElementsAre(bin));
    EXPECT_THAT(foldersOf(b), ElementsAre("INBOX", allMail));
}

TEST_F(GmailPruningAgainstFake, ConnectionDroppedDuringVerificationMovesNothing)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    onServer(emailB, {"INBOX"});
    server.mailbox([](FakeGmailMailbox& m) {
        // The second FETCH falls in the verifying pass, so the drop ends the prune before any
        // STORE.
        m.faults.dropAtCommand = "UID FETCH";
        m.faults.dropAtOccurrence = 2;
    });

    auto error = connectionErrorOf([&] { prune({localCopy("INBOX", emailA), localCopy("INBOX", emailB)}); });
    EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::connectionClosed);
    EXPECT_THAT(server.modifyingCommands(), IsEmpty());
    EXPECT_THAT(foldersOf(a), ElementsAre("INBOX", allMail));
}

TEST_F(GmailPruningAgainstFake, StopRequestedBeforeTheMovePassMovesNothing)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    std::stop_source stop;
    // The stop is requested at the first moving report, before any label, so the pass must check
    // the token before its first STORE.
    auto stopAtMovePass = [&](const GmailPruneProgress& progress) {
        if (progress.phase == moving)
            stop.request_stop();
    };

    EXPECT_THROW(prune({localCopy("INBOX", emailA)}, stopAtMovePass, stop.get_token()), CancellationError);
    EXPECT_THAT(server.modifyingCommands(), IsEmpty());
    EXPECT_THAT(foldersOf(a), ElementsAre("INBOX", allMail));
}

TEST_F(GmailPruningAgainstFake, StopRequestedWhileAReplyIsPendingEndsThePrune)
{
    std::size_t a = onServer(emailA, {"INBOX"});
    server.mailbox([](FakeGmailMailbox& m) {
        m.faults.dropAtCommand = "UID STORE";
        // The fake stops answering at the STORE instead of closing, leaving the client waiting on
        // a reply.
        m.faults.stallInsteadOfDropping = true;
    });
    std::stop_source stop;
    // Declared outside the callback so the thread outlives it. Its destruction at the end of the
    // test joins the thread.
    std::jthread stopper;
    auto stopSoon = [&](const GmailPruneProgress& progress) {
        if (progress.phase == moving)
            stopper = std::jthread([&] {
                std::this_thread::sleep_for(100ms); // most likely while the label reply is awaited
                stop.request_stop();
            });
    };

    // Far longer than the test may take: only the stop request can end the wait.
    EXPECT_THROW(GmailPruning::signInAndMoveToTrash("127.0.0.1", server.port(), server.options().username,
                     SignInCredential::appPassword(server.options().password), {localCopy("INBOX", emailA)}, stopSoon, stop.get_token(), 120s),
        CancellationError);
    // A stays in INBOX: the stalled STORE was never applied by the fake.
    EXPECT_THAT(foldersOf(a), ElementsAre("INBOX", allMail));
}

TEST(GmailPruningServer, ServerWithoutGmailExtensionsIsNeverChanged)
{
    TempFolder data;
    ScopedEnvironment xdg {"XDG_DATA_HOME", data.path().string()};
    FakeGmailServer::Options options;
    // The fake leaves Gmail extensions out of what it advertises, and pruning must refuse before
    // changing anything.
    options.advertisesGmailExtensions = false;
    FakeGmailServer server(options);
    std::size_t a = server.mailbox([](FakeGmailMailbox& m) { return m.deliver(emailA, {"INBOX"}); });
    // This target gets its bytes from a function rather than a file, so no archive is needed.
    GmailPruneTarget target("INBOX", "<a@example.com>", [] { return emailA; });

    EXPECT_EQ(errorOf([&] {
        GmailPruning::signInAndMoveToTrash("127.0.0.1", server.port(), options.username, SignInCredential::appPassword(options.password), {target},
            {}, {}, 5s);
    }),
        "The server does not advertise Gmail extensions. Nothing was pruned.");
    EXPECT_THAT(server.modifyingCommands(), IsEmpty());
    EXPECT_THAT(server.mailbox([&](FakeGmailMailbox& m) { return m.foldersOf(a); }), ElementsAre("INBOX", allMail));
}

} // namespace
} // namespace velmora::testing
