#include "platform/Trash.h"

#include "platform/Error.h"

#include <gio/gio.h>

#include <cerrno>

namespace velmora::platform {

void moveToBin(const Path& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    // GIO follows the freedesktop trash rules: the home trash for the home
    // volume, the volume's own .Trash-$uid elsewhere, with a percent-encoded
    // Path in the .trashinfo. The move is a rename, so on failure the item stays.
    gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved)
        return;
    std::string message = error ? error->message : "Could not move the item to the Bin";
    if (error)
        g_error_free(error);
    throw PlatformError::withMessage(message, path.string());
}

} // namespace velmora::platform
