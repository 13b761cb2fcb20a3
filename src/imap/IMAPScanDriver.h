#pragma once

#include "imap/IMAPFolderStatus.h"
#include "model/ArchiveFolder.h"
#include "model/Progress.h"
#include "model/RemoteMessage.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmora {

class IMAPFolderReport;
class IMAPSession;

// What the owner knows of a folder before the walk decides anything.
struct ScanFolderPlan {
    bool unchanged = false;    // nothing new since the last sync: not selected at all
    std::int64_t archived = 0; // messages the archive already holds for it
};

// What the owner knows of a selected folder: the UIDs not to fetch again, and
// whether only UIDs above a mark need to be searched.
struct ScanFolderStart {
    std::unordered_set<std::int64_t> stored;
    std::optional<std::int64_t> searchAbove;
    std::int64_t archived = 0;
};

// Where the owner takes one message's bytes as they arrive (so no message is
// held whole in memory); destroyed unfinished, the bytes are not to be kept.
class ScanMessageStream {
public:
    virtual ~ScanMessageStream() = default;
    virtual void write(std::string_view bytes) = 0;
    // The message is complete; its header, as the scan fetched it.
    virtual void finish(const RemoteMessageHeader& header) = 0;
};

// What the scan hands to its owner. Every callback runs on the scanning
// thread; a throwing sink ends the run with its error. Absent callbacks mean
// "no opinion": every folder is walked and every UID fetched.
struct IMAPScanCallbacks {
    std::function<void(const ScanProgress&)> progress;                   // must not block
    std::function<bool(const RemoteMessageHeader&)> shouldFetch;         // download mode only
    std::function<void(const std::vector<ArchiveFolder>&)> folderSink;   // once, after discovery
    std::function<void(const RemoteMessageHeader&)> headerSink;          // every header, both modes
    std::function<void(RemoteMessage)> messageSink;                      // every message fetched whole
    // Given, a folder it refuses is neither asked about nor selected.
    std::function<bool(const std::string& folder)> walksFolder {};
    // Given, a STATUS of every folder is asked for first, pipelined.
    std::function<ScanFolderPlan(const std::string& folder, const IMAPFolderStatus&)> planFolder {};
    std::function<ScanFolderStart(const std::string& folder, const IMAPSelectedFolder&)> beginFolder {};
    // The folder was walked to its end with nothing skipped; highestUID is
    // the highest UID its search returned (0 for none).
    std::function<void(const std::string& folder, const IMAPSelectedFolder&, std::int64_t highestUID)> finishFolder {};
    // Given, messages are streamed here instead of handed to messageSink:
    // one stream per message of the folder, opened with its announced size.
    std::function<std::unique_ptr<ScanMessageStream>(const std::string& folder, std::int64_t size)> openMessage {};
    // A message (uid > 0) or a whole folder (uid 0) left out of this run.
    std::function<void(const SkippedSyncItem&)> skipSink {};
    // Once at the end of a run, whether it succeeded or not: what the server
    // answered to LIST and SELECT. Must not throw.
    std::function<void(const IMAPFolderReport&)> reportSink {};
};

// The walk of a signed-in session: discovers the folders, hands them to
// folderSink, finds Gmail's Bin when asked to (so it is not walked), asks the
// owner which folders changed, then selects each changed folder in discovery
// order and fetches header summaries and, in download mode, the messages the
// owner does not hold yet. One bad message or folder is skipped and reported;
// only connection-level errors end the run. Returns every header fetched.
std::vector<RemoteMessageHeader> scanMailbox(IMAPSession& session, bool excludeGmailBin,
    const IMAPScanCallbacks& callbacks, bool downloadMessages, const std::stop_token& stop);

} // namespace velmora
