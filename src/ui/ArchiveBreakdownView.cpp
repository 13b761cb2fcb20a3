/*
 * Draws one card of the analysis window. A title sits above a column of painted, clickable bars,
 * followed by an optional footnote and link. setRows copies the rows, grows the pool of
 * BreakdownBar buttons as needed, hides the spare ones and sizes each bar by its row's measure
 * divided by barScale. A click is turned back into a row through its captured position in rows_
 * and is emitted as rowChosen. cardTitle and largestMeasure are helpers shared with the analysis
 * window.
 */
#include "ui/ArchiveBreakdownView.h"

#include "analysis/FileSizeFormat.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::ui {

namespace {

std::int64_t measured(const ArchiveBreakdownRow& row, ArchiveBreakdownView::BarMeasure measure)
{
    // Picks the figure that sets a bar's length: the row's bytes for the storage measure,
    // otherwise its email count.
    return measure == ArchiveBreakdownView::BarMeasure::bytes ? row.bytes : row.count;
}

QString figuresText(const ArchiveBreakdownRow& row)
{
    // Gives "1 email · " followed by the size, or "3 emails · " followed by the size for any other
    // count, zero included.
    return QString::number(row.count) + (row.count == 1 ? " email · " : " emails · ")
        + QString::fromStdString(formatFileSize(row.bytes));
}

// One row drawn as label, bar and figures; a button so that it can be chosen
// with the mouse or the keyboard.
class BreakdownBar : public QAbstractButton {
public:
    explicit BreakdownBar(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName("breakdownRow");
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    void display(const ArchiveBreakdownRow& row, double fraction)
    {
        setText(QString::fromStdString(row.label));
        figures_ = figuresText(row);
        // A row larger than the scale draws a full bar instead of overflowing, e.g. 150 over a
        // scale of 100 gives 1.0. A negative fraction draws nothing.
        fraction_ = std::clamp(fraction, 0.0, 1.0);
        setToolTip(text() + ": " + figures_);
        // The accessible name repeats the tooltip, so assistive tools read both the label and the
        // figures.
        setAccessibleName(toolTip());
        update();
        setVisible(true);
    }
    QString figures() const { return figures_; }

    // Prefers 420 px of width, and a height of one text line plus 12 px of padding.
    QSize sizeHint() const override { return {420, fontMetrics().height() + 12}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = rect().adjusted(4, 2, -4, -2);
        // The width is split 35% label, 30% figures and the rest bar, with 6 px gaps. At 400 px
        // the label gets 134 px of text, the figures 114 px and the bar 134 px.
        const int labelWidth = area.width() * 35 / 100;
        const int figuresWidth = area.width() * 30 / 100;
        const QRect labelRect(area.left(), area.top(), labelWidth - 6, area.height());
        const QRect barRect(labelRect.right() + 6, area.top() + 3, area.width() - labelWidth - figuresWidth - 6,
            area.height() - 6);
        const QRect figuresRect(barRect.right() + 6, area.top(), figuresWidth - 6, area.height());

        // The background is also lit under keyboard focus, so a row reached with Tab is visible as
        // well as one under the mouse.
        if (underMouse() || hasFocus())
            painter.fillRect(rect(), palette().alternateBase());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideMiddle, labelRect.width()));
        painter.fillRect(barRect, palette().midlight());
        QRect filled = barRect;
        // A tiny non-zero share still shows 2 px. For example, 0.005 of a 134 px bar truncates to
        // 0 and becomes 2. Only an exact zero leaves the bar empty.
        filled.setWidth(std::max(fraction_ > 0 ? 2 : 0, static_cast<int>(barRect.width() * fraction_)));
        painter.fillRect(filled, palette().highlight());
        painter.drawText(figuresRect, Qt::AlignRight | Qt::AlignVCenter,
            fontMetrics().elidedText(figures_, Qt::ElideRight, figuresRect.width()));
    }

private:
    QString figures_;
    double fraction_ = 0;
};

} // namespace

QLabel* cardTitle(const QString& text, QWidget* parent, int pointDelta)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + pointDelta);
    label->setFont(font);
    return label;
}

std::int64_t largestMeasure(std::span<const ArchiveBreakdownRow> rows, ArchiveBreakdownView::BarMeasure measure)
{
    // Starting at 1 keeps the result usable as a divisor. Empty rows, or rows whose measures are
    // all zero, give 1.
    std::int64_t largest = 1;
    for (const auto& row : rows)
        largest = std::max(largest, measured(row, measure));
    return largest;
}

ArchiveBreakdownView::ArchiveBreakdownView(const QString& title, ArchiveBreakdown breakdown, QWidget* parent)
    : QFrame(parent), breakdown_(breakdown)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    auto* heading = cardTitle(title, this);
    heading->setObjectName("breakdownTitle");
    layout->addWidget(heading);

    barLayout_ = new QVBoxLayout;
    barLayout_->setSpacing(0);
    layout->addLayout(barLayout_);
    emptyLabel_ = new QLabel("No matching emails", this);
    emptyLabel_->setObjectName("breakdownEmpty");
    layout->addWidget(emptyLabel_);

    footnote_ = new QLabel(this);
    footnote_->setObjectName("breakdownFootnote");
    footnote_->setTextFormat(Qt::PlainText);
    footnote_->setWordWrap(true);
    footnote_->hide();
    layout->addWidget(footnote_);

    auto* link = new QPushButton(this);
    link->setObjectName("breakdownLink");
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet("text-align: left; text-decoration: underline;");
    link->hide();
    connect(link, &QPushButton::clicked, this, &ArchiveBreakdownView::linkActivated);
    link_ = link;
    layout->addWidget(link_);
    layout->addStretch();
}

void ArchiveBreakdownView::setRows(std::span<const ArchiveBreakdownRow> rows, BarMeasure measure, std::int64_t barScale)
{
    // The rows are copied because the click handlers read them by position long after the span
    // passed in is gone.
    rows_.assign(rows.begin(), rows.end());
    // Bars are only ever added. Each captures its index, and the handler emits the row at that
    // index only while it still exists in rows_.
    while (bars_.size() < rows_.size()) {
        auto* bar = new BreakdownBar(this);
        const auto position = bars_.size();
        connect(bar, &QAbstractButton::clicked, this, [this, position] {
            if (position < rows_.size())
                emit rowChosen(rows_[position]);
        });
        barLayout_->addWidget(bar);
        bars_.push_back(bar);
    }
    // The scale is raised to 1 so a zero or negative barScale cannot divide by zero.
    const double scale = static_cast<double>(std::max<std::int64_t>(barScale, 1));
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        // Every entry in bars_ is created above as a BreakdownBar, so the downcast matches.
        auto* bar = static_cast<BreakdownBar*>(bars_[i]);
        if (i < rows_.size())
            bar->display(rows_[i], static_cast<double>(measured(rows_[i], measure)) / scale);
        else
            bar->hide();
    }
    // The "No matching emails" line is shown only when there are no rows.
    emptyLabel_->setVisible(rows_.empty());
}

void ArchiveBreakdownView::setFootnote(const QString& text)
{
    footnote_->setText(text);
    footnote_->setVisible(!text.isEmpty());
}

void ArchiveBreakdownView::setLink(const QString& text)
{
    link_->setText(text);
    link_->setVisible(!text.isEmpty());
}

std::vector<QAbstractButton*> ArchiveBreakdownView::rowButtons() const
{
    // Returns the first rows_.size() bars and leaves out the hidden spares. setRows keeps bars_ at
    // least as long as rows_.
    return {bars_.begin(), bars_.begin() + static_cast<std::ptrdiff_t>(rows_.size())};
}

} // namespace velmora::ui
