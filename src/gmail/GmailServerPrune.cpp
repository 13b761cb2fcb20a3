/*
 * Connects to an IMAP server, signs in, finds Gmail's trash mailbox and hands the targets to
 * moveToTrash through an IMAPGmailPruneSession adapter. The session is cancelled whether the work
 * returned or threw.
 */
#include "gmail/GmailPruning.h"

#include "gmail/IMAPGmailPruneSession.h"
#include "imap/IMAPSession.h"

namespace velmora {

void GmailPruning::signInAndMoveToTrash(const std::string& host, int port, const std::string& username,
    const SignInCredential& credential, const std::vector<GmailPruneTarget>& targets, const ProgressHandler& progress,
    std::stop_token stop, std::chrono::milliseconds readTimeout)
{
    if (targets.empty()) {
        // Nothing to move: the server is not even contacted.
        if (progress)
            progress({movingPhase, 0, 0, 0});
        return;
    }
    IMAPSession session(host, port, stop, readTimeout);
    try {
        session.connected();
        credential.signIn(session, username, host, port, stop);
        std::string trash = session.gmailTrashMailbox();
        IMAPGmailPruneSession pruneSession(session);
        moveToTrash(targets, trash, pruneSession, progress, stop);
    } catch (...) {
        // The session is cancelled on both paths, so the connection ends before the error is
        // rethrown.
        session.cancel();
        throw;
    }
    session.cancel();
}

} // namespace velmora
