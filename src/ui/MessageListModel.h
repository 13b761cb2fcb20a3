#pragma once

#include "app/AppModel.h"
#include "app/MessageList.h"

#include <QAbstractListModel>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace velmora::ui {

// The main window's message list: the visible rows of the controller's shared
// message list, as positions into it, so a million messages cost four bytes a
// row. A row's check box is its pruning selection.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SenderRole = Qt::UserRole + 1, DateRole, FolderRole, PreviewRole, AttachmentRole };

    // Lists this long filter off the main thread; shorter ones filter at once.
    static constexpr std::size_t backgroundFilterThreshold = 20000;

    explicit MessageListModel(Scheduler& scheduler, QObject* parent = nullptr);

    // New messages or filters: the rows follow once filtering is done, the
    // newest request winning over any still running.
    void setMessages(MessageList messages);
    void setFilters(std::string folderKey, std::string searchText);
    bool isFiltering() const { return pending_ != 0; }

    const MessageList& messages() const { return messages_; }
    const std::vector<std::uint32_t>& visibleIndices() const { return *visible_; }
    const ArchivedMessage& messageAt(int row) const { return (*messages_)[(*visible_)[row]]; }

    const std::unordered_set<UUID>& selectedIDs() const { return selected_; }
    void setSelectedIDs(std::unordered_set<UUID> ids);
    // Adds every visible message, or removes them when all are selected already.
    void toggleSelectAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The visible rows changed (after the selection was cut down to them).
    void filtered();
    void selectionChanged();

private:
    void refilter();
    void applyFilter(std::uint64_t generation, MessageList messages, std::vector<std::uint32_t> visible);

    Scheduler& scheduler_;
    MessageList messages_;
    std::shared_ptr<const std::vector<std::uint32_t>> visible_ = std::make_shared<std::vector<std::uint32_t>>();
    std::string folderKey_ = messagelist::allMailKey;
    std::string searchText_;
    std::unordered_set<UUID> selected_;
    std::uint64_t generation_ = 0;
    std::uint64_t pending_ = 0; // the generation being filtered, 0 when none
    TaskHandle filterTask_;
};

} // namespace velmora::ui
