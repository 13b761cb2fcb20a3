// Header summaries of the selected folder, in batches.
#include "imap/Cancellation.h"
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPFolderReport.h"
#include "imap/IMAPHeaderBatchParser.h"
#include "imap/IMAPSession.h"

#include <algorithm>
#include <unordered_map>

namespace velmora {

// Keeps only the headers for UIDs that were asked for, in the order of uids, with one per UID;
// try_emplace keeps the first header the server sent for a UID. For received UIDs 5, 5, 9 and uids
// 5, 7, the result holds one header for 5, and two are reported as ignored.
std::vector<RemoteMessageHeader> IMAPSession::askedFor(std::vector<RemoteMessageHeader> received,
    const std::vector<std::int64_t>& uids, const std::string& folder)
{
    std::unordered_map<std::int64_t, RemoteMessageHeader> byUID;
    for (RemoteMessageHeader& header : received)
        byUID.try_emplace(header.uid, std::move(header));
    std::vector<RemoteMessageHeader> taken;
    for (std::int64_t uid : uids)
        if (auto found = byUID.find(uid); found != byUID.end()) {
            taken.push_back(std::move(found->second));
            byUID.erase(found);
        }
    // received keeps its original size after its elements are moved out, so the difference counts
    // both duplicates and unasked UIDs.
    if (folderReport_ && taken.size() < received.size())
        folderReport_->recordIgnoredMessages(folder, received.size() - taken.size());
    return taken;
}

// Only the first "* SEARCH" line is read, and its UIDs stay in the order the server gave.
std::vector<std::int64_t> IMAPSession::searchAllUIDs()
{
    // The completion status is not examined: no SEARCH line means no UIDs.
    for (const std::string& line : transport_.command("UID SEARCH ALL"))
        if (line.starts_with("* SEARCH"))
            return searchedUIDs(line);
    return {};
}

std::vector<std::int64_t> IMAPSession::searchUIDs(std::optional<std::int64_t> above)
{
    if (!above)
        return searchAllUIDs();
    // For above 40 this sends "UID SEARCH UID 41:*".
    auto lines = transport_.command("UID SEARCH UID " + std::to_string(*above + 1) + ":*");
    if (!commandSucceeded(lines))
        throw IMAPConnectionError::serverRejected(lines.empty() ? "Search failed" : lines.back());
    std::vector<std::int64_t> uids;
    for (const std::string& line : lines)
        for (std::int64_t uid : searchedUIDs(line))
            if (uid > *above) // "n:*" always matches the highest UID, even when it is below n
                uids.push_back(uid);
    // Sorted and deduplicated, since the UIDs of every SEARCH line in the reply are merged.
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

std::vector<ServerMessage> IMAPSession::messageSizes()
{
    auto lines = transport_.command("UID FETCH 1:* (RFC822.SIZE)");
    if (!commandSucceeded(lines))
        throw IMAPConnectionError::serverRejected(lines.empty() ? "Fetch failed" : lines.back());
    std::vector<ServerMessage> messages;
    for (const std::string& line : lines) {
        if (!line.starts_with("* ") || line.find(" FETCH ") == std::string::npos)
            continue;
        auto uid = fetchItemNumber(line, "UID");
        // UID 0 and any UID over maximumUID are left out; a missing size becomes -1.
        if (uid && *uid > 0 && *uid <= maximumUID)
            messages.push_back({*uid, fetchItemNumber(line, "RFC822.SIZE").value_or(-1)});
    }
    // Sorting before std::unique leaves exactly one entry per UID.
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
    messages.erase(std::unique(messages.begin(), messages.end(),
                       [](const auto& a, const auto& b) { return a.uid == b.uid; }),
        messages.end());
    return messages;
}

std::vector<RemoteMessageHeader> IMAPSession::fetchHeaderSummaries(const std::vector<std::int64_t>& uids,
    const std::string& folder, const HeaderBatchHandler& onBatch)
{
    // Splits uids into runs of headerBatchSize, where the last run may be shorter; with a size of
    // 100, 250 UIDs give runs of 100, 100 and 50.
    std::vector<std::vector<std::int64_t>> batches;
    for (std::size_t start = 0; start < uids.size(); start += headerBatchSize)
        batches.emplace_back(uids.begin() + static_cast<std::ptrdiff_t>(start),
            uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), start + headerBatchSize)));
    std::vector<RemoteMessageHeader> headers;
    // One window of commands at a time is sent before its replies are read,
    // so round trips grow with the folder's size divided by a window's. A
    // server may run the window's commands at once and answer them
    // interleaved, so the window's FETCH lines are read together by UID.
    for (std::size_t first = 0; first < batches.size(); first += IMAPTransport::pipelineWindow) {
        // Cancellation is checked only between windows; a window already sent is read to its end.
        throwIfCancelled(transport_.stopToken());
        std::size_t last = std::min(batches.size(), first + IMAPTransport::pipelineWindow);
        std::vector<std::string> texts;
        for (std::size_t i = first; i < last; ++i)
            texts.push_back(headerFetchText(batches[i], /*withSizes=*/true));
        std::vector<std::string> lines;
        for (std::vector<std::string>& reply : transport_.pipeline(texts)) {
            // Any failed reply throws and drops the whole window, including batches that
            // succeeded.
            requireHeadersFetched(reply);
            lines.insert(lines.end(), std::make_move_iterator(reply.begin()), std::make_move_iterator(reply.end()));
        }
        // The window's UIDs are gathered in batch order, so askedFor returns the window's headers
        // in the order of uids.
        std::vector<std::int64_t> asked;
        for (std::size_t i = first; i < last; ++i)
            asked.insert(asked.end(), batches[i].begin(), batches[i].end());
        std::vector<RemoteMessageHeader> window
            = askedFor(IMAPHeaderBatchParser::headers(lines, folder, Date::now()), asked, folder);
        headers.insert(headers.end(), window.begin(), window.end());
        // onBatch sees each window once, after its headers have been appended.
        if (onBatch)
            onBatch(window);
    }
    return headers;
}

std::string IMAPSession::headerFetchText(const std::vector<std::int64_t>& uids, bool withSizes)
{
    // BODY.PEEK leaves the \Seen flag unset, and only the Date, From and Subject fields are asked
    // for.
    return "UID FETCH " + uidSet(uids) + (withSizes ? " (UID RFC822.SIZE " : " (UID ")
        + "BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])";
}

void IMAPSession::requireHeadersFetched(const std::vector<std::string>& lines)
{
    // An empty reply gets a fixed message, since there is no completion line to quote.
    if (lines.empty())
        throw IMAPConnectionError::serverRejected("Header fetch failed");
    if (!commandSucceeded(lines))
        throw IMAPConnectionError::serverRejected(lines.back());
}

std::vector<RemoteMessageHeader> IMAPSession::fetchHeaderBatch(const std::vector<std::int64_t>& uids,
    const std::string& folder)
{
    // Without RFC822.SIZE, every header from this path has a size of -1.
    auto lines = transport_.command(headerFetchText(uids, false));
    requireHeadersFetched(lines);
    return askedFor(IMAPHeaderBatchParser::headers(lines, folder, Date::now()), uids, folder);
}

std::vector<RemoteMessageHeader> IMAPSession::fetchRecentHeaders(std::int64_t limit, const std::string& folder,
    const HeaderBatchHandler& onBatch)
{
    std::vector<std::int64_t> uids = searchAllUIDs();
    // Keeps the last limit UIDs in the server's order: 100 UIDs with a limit of 30 drop the first
    // 70, and a limit of 0 or less keeps all of them.
    if (limit > 0 && static_cast<std::size_t>(limit) < uids.size())
        uids.erase(uids.begin(), uids.end() - limit);

    std::vector<RemoteMessageHeader> headers;
    // Unlike fetchHeaderSummaries, one command is sent and answered per batch, with no pipelining.
    for (std::size_t start = 0; start < uids.size(); start += headerBatchSize) {
        throwIfCancelled(transport_.stopToken());
        std::size_t end = std::min(uids.size(), start + headerBatchSize);
        auto batch = fetchHeaderBatch({uids.begin() + static_cast<std::ptrdiff_t>(start), uids.begin() + static_cast<std::ptrdiff_t>(end)}, folder);
        headers.insert(headers.end(), batch.begin(), batch.end());
        if (onBatch)
            onBatch(batch);
    }
    return headers;
}

} // namespace velmora
