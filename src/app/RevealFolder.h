#pragma once

#include "platform/FileSystem.h"

namespace velmora {

// Opens a folder in the desktop's file browser with xdg-open. False, and
// nothing started, without a desktop session (neither DISPLAY nor
// WAYLAND_DISPLAY set) or without xdg-open; false too when xdg-open fails.
bool revealFolderWithXdgOpen(const platform::Path& folder);
// The same for a web address, opened in the person's browser.
bool openWebAddressWithXdgOpen(const std::string& address);

} // namespace velmora
