#pragma once

#include <string>

namespace velmora {

// Where the source account's connection and sync stand. Front ends decide
// from the state; the text beside it is what they show.
enum class ConnectionState {
    notTested,
    selected,      // an account was chosen, nothing tried yet
    testing,
    reachable,
    signingIn,
    signedIn,
    syncing,       // starting, walking folders
    retrying,      // a sync failed and waits to try again
    sleeping,      // paused while the computer sleeps
    complete,      // the last sync finished
    cancelled,
    refused,       // not started: an address, a password or the location is missing, or a sync runs
    failed,
    note,          // a message about the archive (an import's counts, a re-created folder)
};

struct ConnectionStatus {
    ConnectionState state = ConnectionState::notTested;
    std::string text = "Not tested";

    bool operator==(const ConnectionStatus&) const = default;
};

} // namespace velmora
