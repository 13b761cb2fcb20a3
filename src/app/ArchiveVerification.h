#pragma once

#include "archive/LocalArchiveStore.h"
#include "imap/IMAPFolderContents.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Why a message the server holds is not in the archive.
enum class MissingReason {
    neverFetched,  // no row for its UID
    tooLarge,      // above the largest message a sync fetches
    fileMissing,   // a row, but its .eml is gone or incomplete
    headersOnly,   // indexed by its headers only
    prunedLocally, // the local copy went to the Bin; the next sync fetches it again
    failed,        // the sync asked for it and the server refused (its reason in detail)
};
std::string_view missingReasonText(MissingReason reason);

struct MissingMessage {
    std::int64_t uid = 0;
    MissingReason reason = MissingReason::neverFetched;
    std::string detail {}; // the server's reason for a failed fetch

    bool operator==(const MissingMessage&) const = default;
};

// One folder of the server set against the archive.
struct FolderVerification {
    std::string folder;
    std::int64_t serverMessages = 0;
    std::int64_t archivedMessages = 0;
    std::vector<MissingMessage> missing {};
    // Archived messages the server no longer has: kept, never deleted.
    std::vector<std::int64_t> goneFromServer {};
    // The server would not open the folder: nothing is known of it.
    std::optional<std::string> error {};

    bool complete() const { return !error && missing.empty(); }
    bool operator==(const FolderVerification&) const = default;
};

struct ArchiveVerification {
    std::vector<FolderVerification> folders;

    bool complete() const;
    std::int64_t serverMessages() const;
    std::int64_t missingMessages() const;
    bool operator==(const ArchiveVerification&) const = default;
};

// Sets what the server folders hold against the archive's live rows whose
// .eml is complete. Archived folders the server no longer lists (among those
// `chosen` admits) are reported with all their messages gone from the server.
// A folder re-created on the server (another UIDVALIDITY than the archive's)
// has nothing archived of its new generation yet.
ArchiveVerification verifyFolders(const LocalArchiveStore& store, const std::vector<IMAPFolderContents>& server,
    const std::function<bool(const std::string& folder)>& chosen);

// "Archive complete — all 124 server messages are archived" or
// "Archive incomplete — 3 of 124 server messages are not archived".
std::string verificationSummary(const ArchiveVerification& verification);
// "Reçus: archived 120 of 124", with what is kept or could not be read.
std::string folderVerificationLine(const FolderVerification& folder);

} // namespace velmora
