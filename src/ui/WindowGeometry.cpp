/*
 * Keeps window geometry and splitter state in an INI file under the config folder, one group per
 * key holding "geometry" and "splitter" entries. Each call opens its own QSettings on that file.
 * The restore functions do nothing when no value is stored, so on a first run a widget keeps its
 * default layout.
 */
#include "ui/WindowGeometry.h"

#include "platform/FileSystem.h"

#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace velmora::ui {

namespace {

// Built anew on each call; a temporary QSettings writes its changes back when it is destroyed at
// the end of the statement.
QSettings windowSettings()
{
    const auto path = platform::configFolder() / "velmora" / "windows.ini";
    return QSettings(QString::fromStdString(path.string()), QSettings::IniFormat);
}

} // namespace

void restoreWindowGeometry(QWidget& window, const QString& key)
{
    // The key names the group, so a key of "main" reads "main/geometry".
    const QByteArray saved = windowSettings().value(key + "/geometry").toByteArray();
    if (!saved.isEmpty())
        window.restoreGeometry(saved); // Qt keeps a restored window on a screen that exists
}

void saveWindowGeometry(const QWidget& window, const QString& key)
{
    windowSettings().setValue(key + "/geometry", window.saveGeometry());
}

void restoreSplitterSizes(QSplitter& splitter, const QString& key)
{
    const QByteArray saved = windowSettings().value(key + "/splitter").toByteArray();
    if (!saved.isEmpty())
        splitter.restoreState(saved);
}

void saveSplitterSizes(const QSplitter& splitter, const QString& key)
{
    windowSettings().setValue(key + "/splitter", splitter.saveState());
}

} // namespace velmora::ui
