#pragma once

#include <QStyledItemDelegate>

namespace velmora::ui {

// One message row: check box, sender and date on the first line, subject on
// the second, preview on the third. Rows have one height so a million of them
// scroll without measuring each.
class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    static QRect checkRect(const QStyleOptionViewItem& option);
};

} // namespace velmora::ui
