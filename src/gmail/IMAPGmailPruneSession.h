/*
 * Adapts a signed-in IMAPSession to the GmailPruneSession interface by forwarding each call
 * unchanged, so the pruning logic sees only the interface. The session is held by reference and
 * must outlive the adapter, as it does in signInAndMoveToTrash, where both live in the same scope.
 */
#pragma once

#include "gmail/GmailPruneSession.h"
#include "imap/IMAPSession.h"

namespace velmora {

// A signed-in IMAPSession seen as a GmailPruneSession; it does not own it.
class IMAPGmailPruneSession final : public GmailPruneSession {
public:
    explicit IMAPGmailPruneSession(IMAPSession& session) : session_(session) {}

    std::int64_t selectMailbox(const std::string& name) override { return session_.selectMailbox(name); }
    std::vector<std::int64_t> searchMessageID(const std::string& messageID) override
    {
        return session_.searchMessageID(messageID);
    }
    ByteString fetchRawMessage(std::int64_t uid) override { return session_.fetchRawMessage(uid); }
    void addTrashLabel(std::int64_t uid) override { session_.addTrashLabel(uid); }

private:
    IMAPSession& session_;
};

} // namespace velmora
