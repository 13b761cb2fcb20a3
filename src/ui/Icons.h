#pragma once

#include <QIcon>

#include <string>

namespace velmora::ui {

// The desktop theme's icon of that name, else the style's own standard icon,
// so every command and folder has one on any desktop.
QIcon commandIcon(const char* name);
// The icon of a sidebar row: a system folder's symbol, "all" for every
// folder, or a custom folder's.
QIcon folderIcon(const std::string& symbol);

} // namespace velmora::ui
