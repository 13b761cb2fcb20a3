#pragma once

namespace velmora::ui {

// Registers the application's built-in files (the icon). They live in a static
// library, whose resource object the linker keeps only when something names it.
void loadResources();

} // namespace velmora::ui
