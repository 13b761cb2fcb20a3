// The scan behind every sync: one session, every changed folder in turn.
#include "imap/Cancellation.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPScanDriver.h"
#include "imap/IMAPSession.h"

#include <algorithm>
#include <unordered_map>

namespace velmora {
namespace {

using Kind = IMAPConnectionError::Kind;

// Errors that spoil one folder, not the connection: the server refused a
// command about it, or its name cannot be sent.
bool spoilsOnlyTheFolder(const IMAPConnectionError& error)
{
    // Only these two kinds leave the connection in a state worth continuing with; the caller also
    // checks that the session is still usable before it skips the folder.
    return error.kind() == Kind::serverRejected || error.kind() == Kind::unsafeArgument;
}


// Bodies are asked for in chunks: small enough that a cut costs little,
// large enough that a round trip per chunk costs little.
constexpr std::size_t bodyChunkCount = 100;
// 8 << 20 is 8 MiB, checked together with bodyChunkCount in chunked().
constexpr std::int64_t bodyChunkBytes = 8 << 20;

class ScanRun {
public:
    ScanRun(IMAPSession& session, const IMAPScanCallbacks& callbacks, bool downloadMessages, std::stop_token stop)
        : session_(session), callbacks_(callbacks), downloadMessages_(downloadMessages), stop_(std::move(stop))
    {
    }

    // Runs once per ScanRun: the collected headers are moved out on return.
    std::vector<RemoteMessageHeader> walk(const std::vector<ArchiveFolder>& scanList)
    {
        progress_.folderCount = static_cast<std::int64_t>(scanList.size());
        std::vector<IMAPFolderStatus> statuses;
        // The STATUS round is asked for only when the owner plans folders, so without planFolder
        // statuses stays empty and every announced count below is -1.
        if (callbacks_.planFolder && !scanList.empty()) {
            std::vector<std::string> paths;
            for (const ArchiveFolder& folder : scanList)
                paths.push_back(folder.path);
            statuses = session_.folderStatuses(paths);
            // Every folder's count is known before the first is walked, so
            // the overall figure never goes backwards as folders add to it.
            for (const IMAPFolderStatus& status : statuses)
                progress_.totalMessages += status.messages.value_or(0);
        }
        for (std::size_t index = 0; index < scanList.size(); ++index) {
            // Cancellation is checked before each folder, so a stop request ends the run between
            // folders at the latest.
            throwIfCancelled(stop_);
            const std::string& path = scanList[index].path;
            progress_.folderIndex = static_cast<std::int64_t>(index);
            progress_.currentFolder = path;
            // -1: no count announced for this folder.
            const std::int64_t announced = index < statuses.size() ? statuses[index].messages.value_or(-1) : -1;
            if (callbacks_.planFolder) {
                // statuses holds one entry per folder in scanList order whenever planFolder is
                // set, so index lines up with the folder.
                ScanFolderPlan plan = callbacks_.planFolder(path, statuses[index]);
                if (plan.unchanged) {
                    // With no announced count, nothing for this folder was added to the total yet;
                    // adding its archived count keeps processedMessages from passing
                    // totalMessages.
                    if (announced < 0)
                        progress_.totalMessages += plan.archived;
                    countArchived(plan.archived);
                    report();
                    continue;
                }
            }
            walkFolder(path, announced);
        }
        // headers_ is left empty after the move.
        return std::move(headers_);
    }

private:
    void walkFolder(const std::string& path, std::int64_t announced)
    {
        IMAPSelectedFolder selected;
        try {
            selected = session_.selectFolder(path);
        } catch (const IMAPConnectionError& error) {
            // Anything else, or a session the error has ended, rethrows and ends the whole run;
            // otherwise the folder is reported as skipped with uid 0.
            if (!spoilsOnlyTheFolder(error) || !session_.usable())
                throw;
            skip({path, 0, error.description()});
            return report();
        }
        // Only what the folder holds beyond its announced count adds to the total.
        progress_.totalMessages += std::max<std::int64_t>(selected.exists - std::max<std::int64_t>(announced, 0), 0);
        ScanFolderStart start = callbacks_.beginFolder ? callbacks_.beginFolder(path, selected) : ScanFolderStart {};
        countArchived(start.archived);
        report();
        // Reset per folder, so one folder's skips do not withhold finishFolder from the next one.
        folderHadSkips_ = false;
        try {
            std::vector<std::int64_t> uids = session_.searchUIDs(start.searchAbove);
            std::sort(uids.begin(), uids.end());
            // After sorting and removing duplicates, uids.back() is the highest UID, which
            // finishFolder receives.
            uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
            std::vector<std::int64_t> wanted;
            for (std::int64_t uid : uids)
                if (!start.stored.count(uid))
                    wanted.push_back(uid);
            // Pointers into the local headers vector, which is not changed until after download()
            // returns, so they stay valid for the whole download.
            std::vector<const RemoteMessageHeader*> bodies;
            auto headers = session_.fetchHeaderSummaries(wanted, path, {});
            for (const RemoteMessageHeader& header : headers)
                if (wantsBody(header))
                    bodies.push_back(&header);
            download(bodies);
            // Headers are appended only once their bodies are handled, so a rethrown error leaves
            // this folder's headers out of the result.
            headers_.insert(headers_.end(), headers.begin(), headers.end());
            // The owner's mark moves only for a folder walked without any skip, so skipped
            // messages are searched for again next run.
            if (!folderHadSkips_ && callbacks_.finishFolder)
                callbacks_.finishFolder(path, selected, uids.empty() ? 0 : uids.back());
        } catch (const IMAPConnectionError& error) {
            // Unlike selectFolder's handler, unsafeArgument is not caught here, so it ends the
            // run.
            if (error.kind() != Kind::serverRejected || !session_.usable())
                throw;
            skip({path, 0, error.description()});
            report();
        }
    }

    // Hands the header over; true when its body is to be fetched.
    bool wantsBody(const RemoteMessageHeader& header)
    {
        throwIfCancelled(stop_);
        if (callbacks_.headerSink)
            callbacks_.headerSink(header);
        // shouldFetch is asked only in download mode because of the short-circuit; a header it
        // refuses counts as skipped and processed.
        if (!downloadMessages_ || (callbacks_.shouldFetch && !callbacks_.shouldFetch(header))) {
            ++progress_.skippedMessages;
        } else if (header.announcedSize > IMAPSession::maximumMessageSize) {
            skip({header.folder, header.uid, IMAPConnectionError::messageTooLarge(header.announcedSize).description()});
        } else {
            return true;
        }
        ++progress_.processedMessages;
        report();
        return false;
    }

    // Bodies in chunks of a bounded count and announced size.
    static std::vector<std::vector<std::int64_t>> chunked(const std::vector<const RemoteMessageHeader*>& headers)
    {
        std::vector<std::vector<std::int64_t>> chunks;
        std::int64_t bytes = 0;
        for (const RemoteMessageHeader* header : headers) {
            // A new chunk starts at 100 UIDs or once the running total reaches 8 MiB, so one chunk
            // can overshoot by one message: sizes of 5 MiB give chunks of two messages each (5
            // then 10 MiB).
            if (chunks.empty() || chunks.back().size() >= bodyChunkCount || bytes >= bodyChunkBytes) {
                chunks.emplace_back();
                bytes = 0;
            }
            chunks.back().push_back(header->uid);
            // Negative announced sizes count as 0.
            bytes += std::max<std::int64_t>(header->announcedSize, 0);
        }
        return chunks;
    }

    // The bodies in pipelined chunks; a message the server leaves out is
    // asked for once more on its own, then skipped.
    void download(const std::vector<const RemoteMessageHeader*>& headers)
    {
        std::unordered_map<std::int64_t, const RemoteMessageHeader*> byUID;
        for (const RemoteMessageHeader* header : headers)
            byUID[header->uid] = header;
        std::vector<std::int64_t> missing;
        // All headers passed in come from one folder's walk, so the first header's folder names
        // the folder for every stream opened.
        if (callbacks_.openMessage && !headers.empty()) {
            const std::string& folder = headers.front()->folder;
            missing = session_.streamRawMessageChunks(chunked(headers), [&](std::int64_t size) {
                // Each body gets its own ScanBody; byUID and *this are held by reference, so the
                // streams must not outlive this call.
                return std::make_unique<ScanBody>(callbacks_.openMessage(folder, size), byUID, *this);
            });
        } else {
            missing = session_.fetchRawMessageChunks(chunked(headers), [&](std::int64_t uid, ByteString data) {
                store(RemoteMessage {*byUID.at(uid), std::move(data)});
            });
        }
        // Each UID the chunked fetch left out is asked for once more on its own; a refusal about
        // it is skipped, other errors propagate.
        for (std::int64_t uid : missing) {
            throwIfCancelled(stop_);
            const RemoteMessageHeader& header = *byUID.at(uid);
            try {
                store(RemoteMessage {header, session_.fetchRawMessage(uid)});
            } catch (const IMAPConnectionError& error) {
                // A refusal about this message alone; one that ended the
                // connection (a literal too large or malformed) ends the run.
                if (error.kind() != Kind::serverRejected || !session_.usable())
                    throw;
                skip({header.folder, header.uid, error.description()});
                ++progress_.processedMessages;
                report();
            }
        }
    }

    // A body streamed to the owner; finished, it counts as stored.
    class ScanBody : public IMAPBodyStream {
    public:
        ScanBody(std::unique_ptr<ScanMessageStream> stream,
            const std::unordered_map<std::int64_t, const RemoteMessageHeader*>& headers, ScanRun& run)
            : stream_(std::move(stream)), headers_(headers), run_(run)
        {
        }
        void write(std::string_view bytes) override { stream_->write(bytes); }
        void finish(std::int64_t uid) override
        {
            // The UID the transport reports is looked up in the download's map, so a UID not in it
            // throws from at().
            stream_->finish(*headers_.at(uid));
            run_.countStored();
        }

    private:
        std::unique_ptr<ScanMessageStream> stream_;
        const std::unordered_map<std::int64_t, const RemoteMessageHeader*>& headers_;
        ScanRun& run_;
    };

    void store(RemoteMessage message)
    {
        // Here a message already held whole is still handed to the owner's stream in a single
        // write.
        if (callbacks_.openMessage) {
            auto stream = callbacks_.openMessage(message.header.folder, static_cast<std::int64_t>(message.data.size()));
            stream->write(message.data);
            stream->finish(message.header);
        } else if (callbacks_.messageSink) {
            callbacks_.messageSink(std::move(message));
        }
        // Counted as stored even when no sink is given.
        countStored();
    }

    void countStored()
    {
        ++progress_.downloadedMessages;
        ++progress_.processedMessages;
        report();
    }

    void skip(const SkippedSyncItem& item)
    {
        folderHadSkips_ = true;
        ++progress_.failedItems;
        if (callbacks_.skipSink)
            callbacks_.skipSink(item);
    }

    void countArchived(std::int64_t count)
    {
        // Messages already archived count as processed but not downloaded, so progress can reach
        // the total without fetching them.
        progress_.skippedMessages += count;
        progress_.processedMessages += count;
    }

    void report()
    {
        if (callbacks_.progress)
            callbacks_.progress(progress_);
    }

    IMAPSession& session_;
    // Held by reference: the callbacks must outlive the run, as they do in scanMailbox.
    const IMAPScanCallbacks& callbacks_;
    bool downloadMessages_;
    std::stop_token stop_;
    ScanProgress progress_;
    bool folderHadSkips_ = false;
    std::vector<RemoteMessageHeader> headers_;
};

} // namespace

std::vector<RemoteMessageHeader> scanMailbox(IMAPSession& session, bool excludeGmailBin,
    const IMAPScanCallbacks& callbacks, bool downloadMessages, const std::stop_token& stop)
{
    std::vector<ArchiveFolder> folders = session.discoverMailboxes();
    // folderSink sees every discovered folder, including ones the filter below leaves out.
    if (callbacks.folderSink)
        callbacks.folderSink(folders);

    std::optional<std::string> trash;
    // Without the flag trash stays empty, and no path compares equal to an empty optional, so no
    // folder is dropped for it.
    if (excludeGmailBin)
        trash = session.gmailTrashMailbox();
    std::vector<ArchiveFolder> scanList;
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(scanList),
        [&](const ArchiveFolder& folder) {
            // walksFolder is asked only about selectable folders that are not the trash folder.
            return folder.selectable && folder.path != trash
                && (!callbacks.walksFolder || callbacks.walksFolder(folder.path));
        });

    // The run lives only for this call, so its references to session and callbacks cannot dangle.
    return ScanRun(session, callbacks, downloadMessages, stop).walk(scanList);
}

} // namespace velmora
