/*
 * Keeps the message list's rows as positions into a shared message list, filtered by folder and
 * search text, and keeps the check-box selection in step with them. setMessages and setFilters
 * both end in refilter. It filters short lists at once and longer ones on a background task.
 * applyFilter accepts only the newest request's result. It swaps in the new index vector inside a
 * model reset and cuts the selection down to the visible messages. data and setData reach a
 * message through messageAt, which maps a row through visible_ into messages_.
 */
#include "ui/MessageListModel.h"

#include "app/MessageList.h"
#include "ui/Widgets.h"

#include <QDateTime>
#include <QPointer>

namespace velmora::ui {

MessageListModel::MessageListModel(Scheduler& scheduler, QObject* parent)
    : QAbstractListModel(parent), scheduler_(scheduler)
{
}

void MessageListModel::setMessages(MessageList messages)
{
    messages_ = std::move(messages);
    // Refiltering here also bumps generation_, so an older result, computed against the previous
    // list, can never be applied against this one.
    refilter();
}

void MessageListModel::setFilters(std::string folderKey, std::string searchText)
{
    // Unchanged filters skip the refilter, so a repeated call does not cancel a running task and
    // restart it.
    if (folderKey == folderKey_ && searchText == searchText_)
        return;
    folderKey_ = std::move(folderKey);
    searchText_ = std::move(searchText);
    refilter();
}

void MessageListModel::refilter()
{
    // Stops any earlier task through its stop token before a new one starts.
    filterTask_.cancel();
    // Each request gets the next generation. For example, request 1 goes to the background,
    // request 2 makes generation_ 2, and request 1's late result is dropped in applyFilter.
    auto generation = ++generation_;
    // Captured by both lambdas, so the indices and the selection check use the list they were
    // computed from.
    auto messages = messages_;
    if (messages.size() < backgroundFilterThreshold) {
        // Synchronous filtering leaves no pending generation, so isFiltering reports false.
        pending_ = 0;
        applyFilter(generation, messages, messagelist::visibleIndices(*messages, folderKey_, searchText_));
        return;
    }
    pending_ = generation;
    // The result is dropped when the model is gone or a newer request replaced it.
    filterTask_ = runInBackground(
        scheduler_, TaskPriority::userInitiated,
        [messages, folderKey = folderKey_, searchText = searchText_](std::stop_token stop) {
            return messagelist::visibleIndices(*messages, folderKey, searchText, stop);
        },
        [self = QPointer(this), generation, messages](std::vector<std::uint32_t> visible) {
            // The QPointer is null once the model is destroyed, so the result is then ignored.
            if (self)
                self->applyFilter(generation, messages, std::move(visible));
        });
}

void MessageListModel::applyFilter(std::uint64_t generation, MessageList messages, std::vector<std::uint32_t> visible)
{
    if (generation != generation_)
        return; // a newer request replaced this one
    pending_ = 0;
    // Works on a copy, so selected_ changes only if the restricted set differs.
    auto kept = selected_;
    messagelist::restrictSelection(kept, *messages, visible);
    // The reset brackets the swap, so views drop their rows before the old indices go.
    beginResetModel();
    visible_ = std::make_shared<const std::vector<std::uint32_t>>(std::move(visible));
    endResetModel();
    emit filtered();
    // Only the sizes are compared, so selectionChanged fires when the kept set has a different
    // count.
    if (kept.size() != selected_.size()) {
        selected_ = std::move(kept);
        emit selectionChanged();
    }
}

void MessageListModel::setSelectedIDs(std::unordered_set<UUID> ids)
{
    if (ids == selected_)
        return;
    selected_ = std::move(ids);
    // With no rows, rowCount() - 1 is -1 and index(-1) would be invalid, so the signal is skipped.
    if (!visible_->empty())
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    emit selectionChanged();
}

void MessageListModel::toggleSelectAll()
{
    auto ids = selected_;
    // Goes through setSelectedIDs, which emits nothing when the result equals the current
    // selection.
    messagelist::toggleSelectAll(ids, *messages_, *visible_);
    setSelectedIDs(std::move(ids));
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: valid parents have no children.
    return parent.isValid() ? 0 : static_cast<int>(visible_->size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    // Guards messageAt, which does no bounds check of its own.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ArchivedMessage& message = messageAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(message.subject);
    case Qt::CheckStateRole:
        return selected_.count(message.id) ? Qt::Checked : Qt::Unchecked;
    case SenderRole:
        return QString::fromStdString(message.sender);
    case DateRole:
        return qtDateTime(message.date);
    case FolderRole:
        return QString::fromStdString(message.folder);
    case PreviewRole:
        return QString::fromStdString(message.preview);
    case AttachmentRole:
        return message.hasAttachment;
    default:
        return {};
    }
}

bool MessageListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    auto ids = selected_;
    const UUID& id = messageAt(index.row()).id;
    if (value.value<Qt::CheckState>() == Qt::Checked)
        ids.insert(id);
    else
        ids.erase(id);
    selected_ = std::move(ids);
    // Only the edited row repaints.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit selectionChanged();
    return true;
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const
{
    // Every row gets a check box on top of the default flags.
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

} // namespace velmora::ui
