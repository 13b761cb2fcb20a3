/*
 * Maps command and folder names to icons, each preferring a freedesktop theme icon and falling
 * back to a standard icon of the current Qt style. Both lookup tables are function-local statics,
 * built once on first call.
 */
#include "ui/Icons.h"

#include <QApplication>
#include <QStyle>

#include <map>
#include <string_view>

namespace velmora::ui {

namespace {

struct ThemedIcon {
    const char* theme; // the freedesktop icon name
    QStyle::StandardPixmap fallback;
};

QIcon themed(const ThemedIcon& icon)
{
    // QIcon::fromTheme returns the fallback when the theme has no icon of that name, as on
    // desktops without an icon theme.
    return QIcon::fromTheme(icon.theme, QApplication::style()->standardIcon(icon.fallback));
}

} // namespace

QIcon commandIcon(const char* name)
{
    // Keys are string_views of literals, and find turns the const char* name into one for the
    // lookup.
    static const std::map<std::string_view, ThemedIcon> icons {
        {"sync", {"mail-receive", QStyle::SP_BrowserReload}},
        {"stop", {"process-stop", QStyle::SP_BrowserStop}},
        {"selectAll", {"edit-select-all", QStyle::SP_DialogApplyButton}},
        {"delete", {"edit-delete", QStyle::SP_TrashIcon}},
        {"accounts", {"preferences-system", QStyle::SP_FileDialogDetailedView}},
        {"dashboard", {"view-list-details", QStyle::SP_FileDialogInfoView}},
        {"analysis", {"view-statistics", QStyle::SP_FileDialogContentsView}},
        {"about", {"help-about", QStyle::SP_MessageBoxInformation}},
        {"importEML", {"document-open", QStyle::SP_DialogOpenButton}},
        {"exportArchive", {"document-save-as", QStyle::SP_DialogSaveButton}},
        {"snapshot", {"document-save", QStyle::SP_DialogSaveButton}},
        {"quit", {"application-exit", QStyle::SP_DialogCloseButton}},
        {"find", {"edit-find", QStyle::SP_FileDialogContentsView}},
    };
    auto found = icons.find(name);
    // An unknown command name gives an empty icon, not a fallback.
    return found == icons.end() ? QIcon() : themed(found->second);
}

QIcon folderIcon(const std::string& symbol)
{
    static const std::map<std::string, ThemedIcon, std::less<>> icons {
        {"all", {"mail-folder-inbox", QStyle::SP_DirHomeIcon}},
        {"tray", {"mail-folder-inbox", QStyle::SP_DirIcon}},
        {"doc", {"document-edit", QStyle::SP_FileIcon}},
        {"paperplane", {"mail-folder-sent", QStyle::SP_ArrowForward}},
        {"nosign", {"mail-mark-junk", QStyle::SP_MessageBoxWarning}},
        {"trash", {"user-trash", QStyle::SP_TrashIcon}},
        {"archivebox", {"folder-documents", QStyle::SP_DriveHDIcon}},
    };
    auto found = icons.find(symbol);
    // An unknown symbol, such as a custom folder's, gets the generic folder icon rather than an
    // empty one.
    return themed(found == icons.end() ? ThemedIcon {"folder", QStyle::SP_DirIcon} : found->second);
}

} // namespace velmora::ui
