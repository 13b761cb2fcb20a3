#pragma once

#include "model/ArchivedMessage.h"
#include "platform/FileSystem.h"

#include <string>
#include <string_view>

struct sqlite3;

namespace velmora {

// Subject, sender, preview and folder joined by spaces: what plain search
// text is looked for in.
std::string searchableText(
    std::string_view subject, std::string_view sender, std::string_view preview, std::string_view folder);
std::string searchableText(const ArchivedMessage& message);

// What a message's full-text row holds: its searchable text, case-folded.
// Searching it for a folded needle finds exactly the messages a
// case-insensitive search of the searchable text finds.
std::string messageSearchText(
    std::string_view subject, std::string_view sender, std::string_view preview, std::string_view folder);

// The functions the index's statements use, on one connection (never in its
// schema, so a copied file does not depend on them):
//   velmora_search_text(subject, sender, preview, folder)  messageSearchText
//   velmora_message_id(key)       the 16 bytes of ArchiveDatabase::messageID
//   velmora_file_size(path)       size of the stored path's file below the
//                                 root, NULL when it is not a regular file there
// `root` must outlive the connection.
void registerArchiveFunctions(sqlite3* handle, const platform::Path& root);

} // namespace velmora
