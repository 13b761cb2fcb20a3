#pragma once

#include "model/RemoteMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// The four session operations a move to Gmail's Bin needs. Each may throw
// (the connection's errors, a refused command) and works on the folder
// selected last.
class GmailPruneSession {
public:
    virtual ~GmailPruneSession() = default;
    // The folder's message count, which a prune does not use.
    virtual std::int64_t selectMailbox(const std::string& name) = 0;
    // The UIDs whose Message-ID header matches.
    virtual std::vector<std::int64_t> searchMessageID(const std::string& messageID) = 0;
    virtual ByteString fetchRawMessage(std::int64_t uid) = 0;
    // Gives the email Gmail's Bin label, which moves it to the Bin.
    virtual void addTrashLabel(std::int64_t uid) = 0;
};

} // namespace velmora
