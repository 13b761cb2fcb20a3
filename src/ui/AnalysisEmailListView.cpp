/*
 * Shows one page of emails as a titled card with reusable row widgets, an empty-selection label
 * and Previous/Next buttons. The owner pushes a page in with setRows, which grows a pool of row
 * widgets as needed and hides the ones left over. Rows report clicks as signals carrying their
 * position on the current page, and paging buttons report a step of -1 or +1. The owner maps these
 * to emails and changes pages itself. updateButtons combines the page window, the busy flag and
 * each row's markable flag into what is enabled.
 */
#include "ui/AnalysisEmailListView.h"

#include "ui/ArchiveBreakdownView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::ui {

// offersKeep decides whether every row made later shows its Keep button.
AnalysisEmailListView::AnalysisEmailListView(const QString& title, bool offersKeep, QWidget* parent)
    : QFrame(parent), offersKeep_(offersKeep)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    header_ = new QHBoxLayout;
    auto* heading = cardTitle(title, this);
    heading->setObjectName("listTitle");
    header_->addWidget(heading);
    header_->addStretch();
    layout->addLayout(header_);

    rowLayout_ = new QVBoxLayout;
    layout->addLayout(rowLayout_);
    emptyLabel_ = new QLabel("No emails in this selection", this);
    emptyLabel_->setObjectName("listEmpty");
    layout->addWidget(emptyLabel_);

    auto* pager = new QHBoxLayout;
    previous_ = new QPushButton("Previous", this);
    previous_->setObjectName("previousPage");
    next_ = new QPushButton("Next", this);
    next_->setObjectName("nextPage");
    pageLabel_ = new QLabel(this);
    pageLabel_->setObjectName("pageLabel");
    pager->addWidget(previous_);
    pager->addWidget(pageLabel_);
    pager->addWidget(next_);
    pager->addStretch();
    layout->addLayout(pager);
    layout->addStretch();
    // Only a step is emitted; the receiver changes the page and calls setRows again.
    connect(previous_, &QPushButton::clicked, this, [this] { emit pageStepRequested(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { emit pageStepRequested(1); });
}

// The position is fixed when the row is made and captured by its lambdas. Because rows are reused
// at the same index, row i always reports i, its place on the shown page.
AnalysisEmailListView::RowWidgets AnalysisEmailListView::makeRow(int position)
{
    RowWidgets widgets {};
    widgets.row = new QWidget(this);
    widgets.row->setObjectName("emailRow");
    auto* layout = new QHBoxLayout(widgets.row);
    layout->setContentsMargins(0, 2, 0, 2);
    widgets.mark = new QCheckBox(widgets.row);
    widgets.mark->setObjectName("rowMark");
    widgets.mark->setToolTip("Mark for pruning");
    layout->addWidget(widgets.mark, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    widgets.subject = new QLabel(widgets.row);
    widgets.subject->setObjectName("rowSubject");
    widgets.subject->setTextFormat(Qt::PlainText);
    auto font = widgets.subject->font();
    font.setBold(true);
    widgets.subject->setFont(font);
    widgets.details = new QLabel(widgets.row);
    widgets.details->setObjectName("rowDetails");
    widgets.details->setTextFormat(Qt::PlainText);
    widgets.reasons = new QLabel(widgets.row);
    widgets.reasons->setObjectName("rowReasons");
    widgets.reasons->setTextFormat(Qt::PlainText);
    texts->addWidget(widgets.subject);
    texts->addWidget(widgets.details);
    texts->addWidget(widgets.reasons);
    layout->addLayout(texts, 1);

    widgets.keep = new QPushButton("Keep", widgets.row);
    widgets.keep->setObjectName("rowKeep");
    widgets.keep->setToolTip("Protect this email: it is no longer suggested or marked");
    widgets.keep->setVisible(offersKeep_);
    layout->addWidget(widgets.keep, 0, Qt::AlignTop);

    // Connected to clicked rather than toggled, so setChecked in setRows emits no markToggled.
    connect(widgets.mark, &QCheckBox::clicked, this, [this, position](bool checked) { emit markToggled(position, checked); });
    connect(widgets.keep, &QPushButton::clicked, this, [this, position] { emit keepRequested(position); });
    rowLayout_->addWidget(widgets.row);
    return widgets;
}

void AnalysisEmailListView::setRows(const std::vector<AnalysisEmailRow>& rows, const PageWindow& window, std::size_t total)
{
    shown_ = rows;
    window_ = window;
    // The pool only grows. For example, a page of 10 rows followed by a page of 3 keeps 10 widgets
    // and hides 7 of them.
    while (rows_.size() < shown_.size())
        rows_.push_back(makeRow(static_cast<int>(rows_.size())));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& widgets = rows_[i];
        widgets.row->setVisible(i < shown_.size());
        if (i >= shown_.size())
            continue;
        const auto& row = shown_[i];
        // An empty subject shows as "(No subject)" so the row still has a visible title.
        widgets.subject->setText(row.subject.isEmpty() ? "(No subject)" : row.subject);
        widgets.details->setText(row.details);
        widgets.reasons->setText(row.reasons);
        widgets.reasons->setVisible(!row.reasons.isEmpty());
        widgets.mark->setChecked(row.marked);
    }
    emptyLabel_->setVisible(shown_.empty());
    // The page number is zero-based and shown one higher: page 0 of 3 with 25 emails reads "Page 1
    // of 3 · 25 emails". A total of 1 uses the singular.
    pageLabel_->setText("Page " + QString::number(window.page + 1) + " of " + QString::number(window.pageCount) + " · "
        + QString::number(total) + (total == 1 ? " email" : " emails"));
    updateButtons();
}

void AnalysisEmailListView::setActionsEnabled(bool enabled)
{
    actionsEnabled_ = enabled;
    updateButtons();
}

void AnalysisEmailListView::addHeaderWidget(QWidget* widget)
{
    header_->addWidget(widget);
}

void AnalysisEmailListView::updateButtons()
{
    previous_->setEnabled(window_.page > 0);
    // Next stays enabled while a later page exists, that is while page + 1 is less than pageCount.
    next_->setEnabled(window_.page + 1 < window_.pageCount);
    // Only rows in use are updated. A mark box also needs its row to be markable, while Keep
    // depends only on the busy flag.
    for (std::size_t i = 0; i < rows_.size() && i < shown_.size(); ++i) {
        rows_[i].mark->setEnabled(actionsEnabled_ && shown_[i].markable);
        rows_[i].keep->setEnabled(actionsEnabled_);
    }
}

} // namespace velmora::ui
