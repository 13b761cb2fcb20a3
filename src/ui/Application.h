#pragma once

namespace velmora::ui {

// The desktop application: the controller on the Qt event loop with the real
// keyring, server and file dialogs, and its main window.
int runApplication(int argc, char** argv);

} // namespace velmora::ui
