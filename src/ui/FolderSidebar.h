#pragma once

#include <QTreeWidget>

#include <cstdint>
#include <map>
#include <string>

namespace velmora::ui {

// The sidebar: "All archived mail", the system folders, then the custom
// folders, each with how many messages its filter admits.
class FolderSidebar : public QTreeWidget {
    Q_OBJECT

public:
    explicit FolderSidebar(QWidget* parent = nullptr);

    // Counts by filter key, as messagelist::folderCounts gives them.
    void setCounts(const std::map<std::string, std::int64_t>& counts);
    void selectKey(const std::string& key);
    std::string selectedKey() const;
    // The row showing this filter key, or null.
    QTreeWidgetItem* itemForKey(const std::string& key) const;

signals:
    void folderChosen(const std::string& key);

private:
    QTreeWidgetItem* addRow(const QString& label, const std::string& key, std::int64_t count);

    std::string selected_;
    bool rebuilding_ = false;
};

} // namespace velmora::ui
