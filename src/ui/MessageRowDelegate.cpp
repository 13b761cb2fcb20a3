/*
 * Paints each message row by hand from the model's roles and turns clicks on its drawn check box
 * into check-state edits. paint and editorEvent both take the box's square from checkRect, so the
 * painted box and the clickable area always line up. sizeHint gives every row the same height:
 * three text lines plus 8 pixels.
 */
#include "ui/MessageRowDelegate.h"

#include "ui/MessageListModel.h"

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {

QRect MessageRowDelegate::checkRect(const QStyleOptionViewItem& option)
{
    // The box is a square one font line high, inset 6 pixels, so it scales with the font.
    int side = option.fontMetrics.height();
    return {option.rect.left() + 6, option.rect.top() + 6, side, side};
}

void MessageRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The item background and selection highlight go down first, under the box and text.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);

    QStyleOptionButton check;
    check.rect = checkRect(option);
    check.state = QStyle::State_Enabled
        | (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);

    bool selected = option.state & QStyle::State_Selected;
    auto palette = option.palette;
    // Highlighted text colour on selected rows keeps contrast; the date and preview use it at 65%
    // opacity.
    QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor dim = text;
    dim.setAlphaF(0.65);
    int line = option.fontMetrics.height();
    // Text starts 8 pixels right of the box, with 4 pixels top and bottom and 8 on the right.
    QRect area = option.rect.adjusted(check.rect.right() + 8, 4, -8, -4);

    painter->save();
    // The date is measured and drawn first, right-aligned, so the sender can be cut short before
    // it. For example, an area 300 wide and a date 60 wide leave the sender 232 pixels.
    auto date = QLocale().toString(index.data(MessageListModel::DateRole).toDateTime(), QLocale::ShortFormat);
    int dateWidth = option.fontMetrics.horizontalAdvance(date);
    painter->setPen(dim);
    painter->drawText(QRect(area.right() - dateWidth, area.top(), dateWidth, line), Qt::AlignRight, date);
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(text);
    auto sender = index.data(MessageListModel::SenderRole).toString();
    painter->drawText(QRect(area.left(), area.top(), area.width() - dateWidth - 8, line), Qt::AlignLeft,
        QFontMetrics(bold).elidedText(sender, Qt::ElideRight, area.width() - dateWidth - 8));
    painter->setFont(option.font);
    auto subject = index.data(Qt::DisplayRole).toString();
    // The suffix is added before eliding, so a long subject can cut it off.
    if (index.data(MessageListModel::AttachmentRole).toBool())
        subject += " — with attachments";
    painter->drawText(QRect(area.left(), area.top() + line, area.width(), line), Qt::AlignLeft,
        option.fontMetrics.elidedText(subject, Qt::ElideRight, area.width()));
    painter->setPen(dim);
    auto preview = index.data(MessageListModel::PreviewRole).toString();
    painter->drawText(QRect(area.left(), area.top() + 2 * line, area.width(), line), Qt::AlignLeft,
        option.fontMetrics.elidedText(preview, Qt::ElideRight, area.width()));
    // Restores the pen and font so later rows painted with the same painter start clean.
    painter->restore();
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height matches paint: three lines plus the 4-pixel top and bottom margins. A 16-pixel
    // font gives 56.
    return {320, option.fontMetrics.height() * 3 + 8};
}

// A click on the check box toggles the pruning selection without opening the message.
bool MessageRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Other events return false, so the view handles them as usual.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A click elsewhere in the row falls through to normal selection.
    if (!checkRect(option).contains(mouse->position().toPoint()))
        return false;
    bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // Inverts the current state; the model's answer tells the view whether the click was consumed.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace velmora::ui
