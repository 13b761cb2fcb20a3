/*
 * Shows filter keys and message counts in two columns, rebuilt from scratch on each setCounts: the
 * all-mail row, the system folders in their defined order, then each custom folder found among the
 * "folder:" keys. Each row stores its key in a data role, which selection reads back to emit
 * folderChosen. The chosen key survives rebuilds, and its row is reselected silently.
 */
#include "ui/FolderSidebar.h"

#include "ui/Icons.h"

#include "app/FolderDisplayName.h"
#include "app/MessageList.h"

#include <QHeaderView>


namespace velmora::ui {

namespace {

constexpr int keyRole = Qt::UserRole;

// Keys absent from the map count as zero, so system folders show even when they hold no messages.
std::int64_t countFor(const std::map<std::string, std::int64_t>& counts, const std::string& key)
{
    auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

} // namespace

FolderSidebar::FolderSidebar(QWidget* parent) : QTreeWidget(parent), selected_(messagelist::allMailKey)
{
    setObjectName("sidebar");
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Clearing and refilling the tree changes the current item; rebuilding_ keeps that from
        // overwriting selected_ or emitting.
        if (rebuilding_ || !item)
            return;
        selected_ = item->data(0, keyRole).toString().toStdString();
        emit folderChosen(selected_);
    });
    setCounts({});
}

void FolderSidebar::setCounts(const std::map<std::string, std::int64_t>& counts)
{
    rebuilding_ = true;
    clear();
    addRow("All archived mail", messagelist::allMailKey, countFor(counts, messagelist::allMailKey))
        ->setIcon(0, folderIcon("all"));
    for (const auto& definition : messagelist::systemFolders())
        addRow(QString::fromStdString(definition.label), definition.key, countFor(counts, definition.key))
            ->setIcon(0, folderIcon(definition.icon));
    for (const auto& [key, count] : counts) {
        // rfind at position 0 is a prefix test, and the 7 skipped characters are the length of
        // "folder:".
        if (key.rfind("folder:", 0) != 0)
            continue;
        std::string folder = key.substr(7);
        // System folders already have their own row above, so they are skipped here to avoid a
        // duplicate.
        if (!messagelist::isSystemFolder(folder))
            addRow(QString::fromStdString(folderDisplayName(folder)), key, count)->setIcon(0, folderIcon("folder"));
    }
    // If the chosen key no longer has a row, no row is current and selected_ keeps the old key.
    if (auto* item = itemForKey(selected_))
        setCurrentItem(item);
    rebuilding_ = false;
}

QTreeWidgetItem* FolderSidebar::addRow(const QString& label, const std::string& key, std::int64_t count)
{
    auto* item = new QTreeWidgetItem(this, {label, QLocale().toString(static_cast<qlonglong>(count))});
    item->setData(0, keyRole, QString::fromStdString(key));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

void FolderSidebar::selectKey(const std::string& key)
{
    if (auto* item = itemForKey(key))
        setCurrentItem(item);
}

std::string FolderSidebar::selectedKey() const
{
    return selected_;
}

QTreeWidgetItem* FolderSidebar::itemForKey(const std::string& key) const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->data(0, keyRole).toString().toStdString() == key)
            return topLevelItem(i);
    return nullptr;
}

} // namespace velmora::ui
