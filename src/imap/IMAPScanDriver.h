#pragma once

#include "model/ArchiveFolder.h"
#include "model/Progress.h"
#include "model/RemoteMessage.h"

#include <functional>
#include <stop_token>
#include <vector>

namespace velmora {

class IMAPSession;

// What a scan hands to its owner. Every callback runs on the scanning
// thread; a throwing sink ends the run with its error.
struct IMAPScanCallbacks {
    std::function<void(const ScanProgress&)> progress;                   // must not block
    std::function<bool(const RemoteMessageHeader&)> shouldFetch;         // download mode only
    std::function<void(const std::vector<ArchiveFolder>&)> folderSink;   // once, after discovery
    std::function<void(const RemoteMessageHeader&)> headerSink;          // every header, both modes
    std::function<void(const RemoteMessage&)> messageSink;               // every message fetched whole
};

// The walk of a signed-in session: discovers the folders, hands them to
// folderSink, finds Gmail's Bin when asked to (so it is not walked), then
// selects every other selectable folder in discovery order and fetches its
// header summaries and, in download mode, the messages shouldFetch asks for.
// Returns every header fetched.
std::vector<RemoteMessageHeader> scanMailbox(IMAPSession& session, bool excludeGmailBin,
    const IMAPScanCallbacks& callbacks, bool downloadMessages, const std::stop_token& stop);

} // namespace velmora
