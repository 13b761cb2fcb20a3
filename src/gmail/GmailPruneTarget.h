#pragma once

#include "model/ArchivedMessage.h"
#include "model/RemoteMessage.h"
#include "model/UUID.h"
#include "platform/FileSystem.h"

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmora {

struct GmailPrunePreparation;

// One email to find on a Gmail server: the folder to look in, the Message-ID
// to search for, and a reader of the exact local bytes the server copy must
// match.
struct GmailPruneTarget {
    using Reader = std::function<ByteString()>;

    // A reader of the file at fileURL below the archive's root; each call
    // reads the whole file anew, so a change of the local file between calls
    // is seen.
    GmailPruneTarget(std::string folder, std::string messageID, const platform::Path& root,
        const platform::Path& fileURL);
    GmailPruneTarget(std::string folder, std::string messageID, Reader reader);

    std::string folder;    // the server folder path of the local copy
    std::string messageID; // as written in the message, angle brackets kept
    // May throw (the file system's error); safe to call from any thread.
    Reader readData;

    // Turns a selection into every local folder copy of the selected emails
    // and one target per distinct Message-ID, refusing with a GmailPruneError
    // whenever a match could not be made safely. Reads files, changes
    // nothing; read errors pass through (a file not below `root` reads as
    // missing). Not for the main thread.
    static GmailPrunePreparation prepare(const platform::Path& root, const std::vector<ArchivedMessage>& messages,
        const std::unordered_set<UUID>& selectedIDs, const std::unordered_set<UUID>& protectedIDs);
};

struct GmailPrunePreparation {
    std::vector<ArchivedMessage> copies;   // archive order
    std::vector<GmailPruneTarget> targets; // archive order
};

// Whether a folder name may be used in a prune: no newline character (U+000A
// to U+000D, U+0085, U+2028, U+2029) and no ASCII control character.
bool isSafeGmailPruneFolderName(std::string_view folder);

} // namespace velmora
