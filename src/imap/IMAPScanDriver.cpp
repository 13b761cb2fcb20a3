// The scan behind every sync: one session, every selectable folder in turn.
#include "imap/Cancellation.h"
#include "imap/IMAPScanDriver.h"
#include "imap/IMAPSession.h"

#include <algorithm>

namespace velmora {
namespace {

class ScanRun {
public:
    ScanRun(IMAPSession& session, const IMAPScanCallbacks& callbacks, bool downloadMessages, std::stop_token stop)
        : session_(session), callbacks_(callbacks), downloadMessages_(downloadMessages), stop_(std::move(stop))
    {
    }

    std::vector<RemoteMessageHeader> walk(const std::vector<ArchiveFolder>& scanList)
    {
        progress_.folderCount = static_cast<std::int64_t>(scanList.size());
        for (std::size_t index = 0; index < scanList.size(); ++index) {
            throwIfCancelled(stop_);
            const std::string& path = scanList[index].path;
            progress_.folderIndex = static_cast<std::int64_t>(index);
            progress_.currentFolder = path;
            progress_.totalMessages += session_.selectMailbox(path);
            report();
            auto headers = session_.fetchRecentHeaders(0, path, [this](const auto& batch) { handleBatch(batch); });
            headers_.insert(headers_.end(), headers.begin(), headers.end());
        }
        return std::move(headers_);
    }

private:
    void handleBatch(const std::vector<RemoteMessageHeader>& batch)
    {
        for (const RemoteMessageHeader& header : batch) {
            throwIfCancelled(stop_);
            if (callbacks_.headerSink)
                callbacks_.headerSink(header);
            if (downloadMessages_ && callbacks_.shouldFetch && callbacks_.shouldFetch(header)) {
                RemoteMessage message {header, session_.fetchRawMessage(header.uid)};
                if (callbacks_.messageSink)
                    callbacks_.messageSink(message);
                ++progress_.downloadedMessages;
            } else {
                ++progress_.skippedMessages;
            }
            ++progress_.processedMessages;
            report();
        }
    }

    void report()
    {
        if (callbacks_.progress)
            callbacks_.progress(progress_);
    }

    IMAPSession& session_;
    const IMAPScanCallbacks& callbacks_;
    bool downloadMessages_;
    std::stop_token stop_;
    ScanProgress progress_;
    std::vector<RemoteMessageHeader> headers_;
};

} // namespace

std::vector<RemoteMessageHeader> scanMailbox(IMAPSession& session, bool excludeGmailBin,
    const IMAPScanCallbacks& callbacks, bool downloadMessages, const std::stop_token& stop)
{
    std::vector<ArchiveFolder> folders = session.discoverMailboxes();
    if (callbacks.folderSink)
        callbacks.folderSink(folders);

    std::optional<std::string> trash;
    if (excludeGmailBin)
        trash = session.gmailTrashMailbox();
    std::vector<ArchiveFolder> scanList;
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(scanList),
        [&](const ArchiveFolder& folder) { return folder.selectable && folder.path != trash; });

    return ScanRun(session, callbacks, downloadMessages, stop).walk(scanList);
}

} // namespace velmora
