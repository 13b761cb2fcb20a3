// Header summaries of the selected folder, in batches.
#include "imap/Cancellation.h"
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPHeaderBatchParser.h"
#include "imap/IMAPSession.h"

namespace velmora {

std::vector<std::int64_t> IMAPSession::searchAllUIDs()
{
    // The completion status is not examined: no SEARCH line means no UIDs.
    for (const std::string& line : command("UID SEARCH ALL")) {
        if (!line.starts_with("* SEARCH"))
            continue;
        std::vector<std::int64_t> uids;
        auto parts = words(line);
        for (std::size_t i = 2; i < parts.size(); ++i)
            if (auto uid = parseDecimal(parts[i]))
                uids.push_back(*uid);
        return uids;
    }
    return {};
}

std::vector<RemoteMessageHeader> IMAPSession::fetchHeaderBatch(const std::vector<std::int64_t>& uids, const std::string& folder)
{
    std::string set;
    for (std::int64_t uid : uids)
        set += (set.empty() ? "" : ",") + std::to_string(uid);
    auto lines = command("UID FETCH " + set + " (UID BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])");
    if (lines.empty())
        throw IMAPConnectionError::serverRejected("Header fetch failed");
    if (!commandSucceeded(lines))
        throw IMAPConnectionError::serverRejected(lines.back());
    return IMAPHeaderBatchParser::headers(lines, folder, Date::now());
}

std::vector<RemoteMessageHeader> IMAPSession::fetchRecentHeaders(std::int64_t limit, const std::string& folder,
    const HeaderBatchHandler& onBatch)
{
    std::vector<std::int64_t> uids = searchAllUIDs();
    if (limit > 0 && static_cast<std::size_t>(limit) < uids.size())
        uids.erase(uids.begin(), uids.end() - limit);

    std::vector<RemoteMessageHeader> headers;
    for (std::size_t start = 0; start < uids.size(); start += headerBatchSize) {
        throwIfCancelled(stop_);
        std::size_t end = std::min(uids.size(), start + headerBatchSize);
        auto batch = fetchHeaderBatch({uids.begin() + static_cast<std::ptrdiff_t>(start), uids.begin() + static_cast<std::ptrdiff_t>(end)}, folder);
        headers.insert(headers.end(), batch.begin(), batch.end());
        if (onBatch)
            onBatch(batch);
    }
    return headers;
}

} // namespace velmora
