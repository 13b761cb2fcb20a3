#pragma once

#include <QString>

class QSplitter;
class QWidget;

namespace velmora::ui {

// Windows and splitters come back as the person left them, kept under the
// XDG config folder (velmora/windows.ini). Nothing saved: left as they are.
void restoreWindowGeometry(QWidget& window, const QString& key);
void saveWindowGeometry(const QWidget& window, const QString& key);
void restoreSplitterSizes(QSplitter& splitter, const QString& key);
void saveSplitterSizes(const QSplitter& splitter, const QString& key);

} // namespace velmora::ui
