/*
 * Registers three SQL functions on one index connection and builds the text that full-text rows
 * and plain search share. searchableText joins the four fields with single spaces, and
 * messageSearchText case-folds that join, which velmora_search_text returns to SQLite.
 * velmora_message_id returns the bytes of ArchiveDatabase::messageID for a key. velmora_file_size
 * reaches the archive root through the function's user data to measure the file behind a stored
 * path.
 */
#include "archive/ArchiveSQLFunctions.h"

#include "archive/ArchiveDatabase.h"
#include "model/Text.h"
#include "platform/FilesBeneath.h"

#include <sqlite3.h>

namespace velmora {

namespace {

std::string_view textArgument(sqlite3_value* value)
{
    // A NULL argument gives a null pointer and so an empty view; the length is read after
    // sqlite3_value_text, so it counts the UTF-8 bytes just produced.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string_view();
}

void searchText(sqlite3_context* context, int, sqlite3_value** arguments)
{
    std::string text = messageSearchText(
        textArgument(arguments[0]), textArgument(arguments[1]), textArgument(arguments[2]), textArgument(arguments[3]));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because `text` is destroyed when this function
    // returns.
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void messageIDBytes(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const UUID id = ArchiveDatabase::messageID(textArgument(arguments[0]));
    sqlite3_result_blob(context, id.bytes().data(), static_cast<int>(id.bytes().size()), SQLITE_TRANSIENT);
}

void fileSize(sqlite3_context* context, int, sqlite3_value** arguments)
{
    // The user data is the Path given to registerArchiveFunctions, so it is valid only while that
    // Path lives.
    const auto& root = *static_cast<const platform::Path*>(sqlite3_user_data(context));
    // A SQL NULL becomes no path at all, kept apart from an empty string.
    std::optional<std::string> path
        = ArchiveDatabase::pathBelow(root, sqlite3_value_type(arguments[0]) == SQLITE_NULL
                ? std::nullopt
                : std::optional<std::string>(textArgument(arguments[0])));
    // No resolved path, or no regular file there, gives SQL NULL rather than a size of 0.
    std::optional<std::int64_t> size = path ? platform::fileSizeBelow(root, *path) : std::nullopt;
    if (size)
        sqlite3_result_int64(context, *size);
    else
        sqlite3_result_null(context);
}

} // namespace

std::string searchableText(
    std::string_view subject, std::string_view sender, std::string_view preview, std::string_view folder)
{
    std::string joined;
    // Three separators are reserved for; subject "Hi", sender "Ann", empty preview and folder
    // "Inbox" give "Hi Ann  Inbox", with two spaces side by side.
    joined.reserve(subject.size() + sender.size() + preview.size() + folder.size() + 3);
    joined.append(subject).append(" ").append(sender).append(" ").append(preview).append(" ").append(folder);
    return joined;
}

std::string searchableText(const ArchivedMessage& message)
{
    return searchableText(message.subject, message.sender, message.preview, message.folder);
}

std::string messageSearchText(
    std::string_view subject, std::string_view sender, std::string_view preview, std::string_view folder)
{
    return text::caseFolded(searchableText(subject, sender, preview, folder));
}

void registerArchiveFunctions(sqlite3* handle, const platform::Path& root)
{
    // Direct-only: a schema (say, of an imported file) cannot call them.
    constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(handle, "velmora_search_text", 4, pure, nullptr, searchText, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "velmora_message_id", 1, pure, nullptr, messageIDBytes, nullptr, nullptr, nullptr);
    // Not marked deterministic, unlike the other two: the same path can give another size once the
    // file changes.
    sqlite3_create_function_v2(handle, "velmora_file_size", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
        const_cast<platform::Path*>(&root), fileSize, nullptr, nullptr, nullptr);
}

} // namespace velmora
