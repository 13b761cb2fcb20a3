/*
 * Shows a window that analyses the email archive: a summary, a filter bar, headline cards, marking
 * buttons, three breakdown cards, two paged email lists and a prune panel. It watches the
 * application model and asks analysis_ to rebuild its index in the background when the account,
 * messages or sizes change. refresh asks analysis_ for fresh figures through the scheduler, and
 * the callback stores them in figures_ and pushes them into every widget through showAll. User
 * actions change filters, ranking, pages or marks and then refresh. Pruning asks analysis_ for a
 * question, confirms it with the user and passes the answer's IDs to the model.
 */
#include "ui/ArchiveOverviewView.h"

#include "app/FolderDisplayName.h"
#include "ui/Widgets.h"
#include "ui/WindowGeometry.h"

#include "analysis/FileSizeFormat.h"
#include "ui/AnalysisEmailListView.h"
#include "ui/ArchiveBreakdownView.h"
#include "ui/Confirmation.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QAction>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::ui {

namespace {

// Plain text keeps sender names, subjects and folder names from being read as rich-text markup.
// The object name lets each label be found and styled.
QLabel* namedLabel(const char* name, QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString dateText(Date date)
{
    // Formats the date in the short form of the user's locale.
    return QLocale().toString(qtDateTime(date).date(), QLocale::ShortFormat);
}

QString emailDetails(const ArchiveAnalysisEntry& entry, const ArchivedMessage& message)
{
    // A missing size prints "Size unavailable". An entry with three copies gets " · 3 folder
    // copies" appended, while a single copy adds nothing.
    const auto bytes = entry.bytes();
    QString text = qs(message.sender) + " · " + dateText(entry.date) + " · "
        + (bytes ? qs(formatFileSize(*bytes)) : QString("Size unavailable")) + " · "
        + qs(folderDisplayName(message.folder));
    if (entry.copyIDs().size() > 1)
        text += " · " + QString::number(entry.copyIDs().size()) + " folder copies";
    return text;
}

AnalysisEmailRow emailRow(
    const ArchiveAnalysisEntry& entry, const AnalysisModel::Figures& figures, const ArchiveReviewState& review)
{
    // The subject and sender come from the message the figures choose to show for this entry.
    const ArchivedMessage& message = figures.shownMessage(entry);
    AnalysisEmailRow row;
    row.subject = qs(message.subject);
    row.details = emailDetails(entry, message);
    // The check follows the marked set, and the box can only be ticked when the entry shares no
    // copy with a protected message.
    row.marked = sharesCopy(entry, review.markedForDeletion);
    row.markable = !sharesCopy(entry, review.protectedMessages);
    return row;
}

// Gives, for example, "old · large" for the reasons {"old", "large"}.
QString joined(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts)
        list << qs(text);
    return list.join(" · ");
}

} // namespace

ArchiveOverviewView::ArchiveOverviewView(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    // The Window flag makes this a separate top-level window even when it is given a parent.
    setWindowFlag(Qt::Window);
    setWindowTitle("Understand your email archive");
    setObjectName("archiveOverview");

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // Sections are stacked in this order down the scrolling page.
    for (auto* section :
        {buildSummary(), buildFilterBar(), buildCards(), buildMarking(), buildBreakdowns(), buildLists(),
            buildPrunePanel()})
        layout->addWidget(section);
    layout->addStretch();
    // Only the sections scroll. The Close button sits outside the scroll area, so it stays in
    // view.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("analysisScroll");
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("closeAnalysis");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 4, 8, 8);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll, 1);
    outer->addLayout(buttons);
    // Both the platform's Close keys and Escape run close(), so every way of closing passes
    // through closeEvent and saves the geometry.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QAction(this);
        shortcut->setShortcut(keys);
        connect(shortcut, &QAction::triggered, this, &QWidget::close);
        addAction(shortcut);
    }
    // A default size is set first, and restoreWindowGeometry runs after it.
    fitToScreen();
    restoreWindowGeometry(*this, "analysis");

    // refresh and showSummary do nothing until ready_ is set, so no observer callback can reach
    // widgets before they are all built. The explicit refresh then fills the window once.
    observeModel();
    ready_ = true;
    refresh();
}

ArchiveOverviewView::~ArchiveOverviewView() = default;

void ArchiveOverviewView::closeEvent(QCloseEvent* event)
{
    saveWindowGeometry(*this, "analysis");
    QWidget::closeEvent(event);
}

void ArchiveOverviewView::fitToScreen()
{
    // The window is kept within the screen with a 40×60 margin. On a screen with 1366×728
    // available it becomes 1100×668.
    QSize size(1100, 900);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    resize(size);
}

QWidget* ArchiveOverviewView::buildSummary()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(cardTitle("Understand your email archive", box, 4));
    summary_ = namedLabel("archiveSummary", box);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    preparing_ = namedLabel("preparingAnalysis", box, "Preparing the analysis…");
    layout->addWidget(preparing_);
    return box;
}

QWidget* ArchiveOverviewView::buildFilterBar()
{
    auto* bar = new QWidget;
    // Two rows, so the bar fits a laptop screen.
    auto* layout = new QGridLayout(bar);
    yearPicker_ = new QComboBox(bar);
    yearPicker_->setObjectName("yearPicker");
    yearPicker_->setToolTip("Year");
    domainSearch_ = new QLineEdit(bar);
    domainSearch_->setObjectName("domainSearch");
    domainSearch_->setPlaceholderText("Search sender domains");
    domainSearch_->setClearButtonEnabled(true);
    sizePicker_ = new QComboBox(bar);
    sizePicker_->setObjectName("sizePicker");
    sizePicker_->setToolTip("Size group");
    // The item data is -1 for all sizes, and otherwise the index into allArchiveSizeBands that the
    // handler below reads back.
    sizePicker_->addItem("All sizes", -1);
    for (std::size_t i = 0; i < allArchiveSizeBands.size(); ++i)
        sizePicker_->addItem(qs(std::string(displayText(allArchiveSizeBands[i]))), static_cast<int>(i));
    rankingPicker_ = new QComboBox(bar);
    rankingPicker_->setObjectName("rankingPicker");
    // Items follow allArchiveAnalysisRankings, so a combo index maps straight back to a ranking.
    for (auto ranking : allArchiveAnalysisRankings)
        rankingPicker_->addItem(qs(std::string(displayText(ranking))));
    domainChip_ = namedLabel("domainChip", bar);
    clearDomain_ = new QPushButton("Clear domain", bar);
    clearDomain_->setObjectName("clearDomain");
    auto* reset = new QPushButton("Reset filters", bar);
    reset->setObjectName("resetFilters");

    auto* pickers = new QHBoxLayout;
    pickers->addWidget(new QLabel("Year", bar));
    pickers->addWidget(yearPicker_);
    pickers->addWidget(new QLabel("Size group", bar));
    pickers->addWidget(sizePicker_);
    pickers->addWidget(new QLabel("Rank by", bar));
    pickers->addWidget(rankingPicker_);
    pickers->addStretch();
    pickers->addWidget(reset);
    auto* domains = new QHBoxLayout;
    domains->addWidget(domainSearch_, 1);
    domains->addWidget(domainChip_);
    domains->addWidget(clearDomain_);
    layout->addLayout(pickers, 0, 0);
    layout->addLayout(domains, 1, 0);

    // Each control copies the current filters, changes one field and hands the whole filter to
    // setFilters. "All years" carries no data, so an invalid value clears the year.
    connect(yearPicker_, &QComboBox::currentIndexChanged, this, [this] {
        auto filters = analysis_.filters();
        auto year = yearPicker_->currentData();
        filters.year = year.isValid() ? std::optional<int>(year.toInt()) : std::nullopt;
        setFilters(filters);
    });
    connect(sizePicker_, &QComboBox::currentIndexChanged, this, [this] {
        auto filters = analysis_.filters();
        int band = sizePicker_->currentData().toInt();
        filters.size = band < 0 ? std::nullopt : std::optional(allArchiveSizeBands[static_cast<std::size_t>(band)]);
        setFilters(filters);
    });
    // Every keystroke updates the domain query.
    connect(domainSearch_, &QLineEdit::textChanged, this, [this](const QString& text) {
        auto filters = analysis_.filters();
        filters.domainQuery = text.toStdString();
        setFilters(filters);
    });
    connect(rankingPicker_, &QComboBox::currentIndexChanged, this,
        [this](int index) { setRanking(allArchiveAnalysisRankings[static_cast<std::size_t>(index)]); });
    connect(clearDomain_, &QPushButton::clicked, this, [this] {
        auto filters = analysis_.filters();
        // Only the chosen domain is cleared. The search text stays.
        filters.domain.reset();
        setFilters(filters);
    });
    // An empty filter clears the year, size, domain and search together.
    connect(reset, &QPushButton::clicked, this, [this] { setFilters({}); });
    return bar;
}

QWidget* ArchiveOverviewView::buildCards()
{
    auto* cards = new QWidget;
    auto* layout = new QGridLayout(cards);
    // Returns the card's layout so the caller can add more under the value, as the matching card
    // does with its detail line.
    auto addCard = [&](int column, const QString& title, const char* valueName, QLabel** value) {
        auto* card = new QFrame(cards);
        card->setFrameShape(QFrame::StyledPanel);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->addWidget(new QLabel(title, card));
        *value = namedLabel(valueName, card);
        auto font = (*value)->font();
        font.setPointSize(font.pointSize() + 6);
        font.setBold(true);
        (*value)->setFont(font);
        cardLayout->addWidget(*value);
        layout->addWidget(card, 0, column);
        return cardLayout;
    };
    auto* matching = addCard(0, "Matching emails", "matchingEmailsValue", &matchingValue_);
    matchingDetail_ = namedLabel("matchingEmailsDetail", cards);
    matching->addWidget(matchingDetail_);
    addCard(1, "Email storage", "emailStorageValue", &storageValue_);
    addCard(2, "Sender domains", "senderDomainsValue", &domainsValue_);
    insight_ = namedLabel("insightLine", cards);
    insight_->setWordWrap(true);
    // The insight line spans all three card columns on the row below.
    layout->addWidget(insight_, 1, 0, 1, 3);
    return cards;
}

QWidget* ArchiveOverviewView::buildMarking()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* buttons = new QHBoxLayout;
    markMatching_ = new QPushButton("Mark matching emails", box);
    markMatching_->setObjectName("markMatching");
    unmarkMatching_ = new QPushButton("Unmark matching emails", box);
    unmarkMatching_->setObjectName("unmarkMatching");
    buttons->addWidget(markMatching_);
    buttons->addWidget(unmarkMatching_);
    buttons->addStretch();
    layout->addLayout(buttons);
    outsideNotice_ = namedLabel("marksOutsideSelection", box);
    outsideNotice_->setWordWrap(true);
    layout->addWidget(outsideNotice_);
    // Both buttons act on the matching selection held in the latest figures.
    connect(markMatching_, &QPushButton::clicked, this, [this] { markEntries(figures_.matching, true); });
    connect(unmarkMatching_, &QPushButton::clicked, this, [this] { markEntries(figures_.matching, false); });
    return box;
}

QWidget* ArchiveOverviewView::buildBreakdowns()
{
    auto* box = new QWidget;
    auto* layout = new QGridLayout(box);
    domains_ = new ArchiveBreakdownView("Top 20 sender domains", ArchiveBreakdown::domain, box);
    domains_->setObjectName("domainBreakdown");
    years_ = new ArchiveBreakdownView("Emails by year", ArchiveBreakdown::year, box);
    years_->setObjectName("yearBreakdown");
    sizes_ = new ArchiveBreakdownView("Storage by email size", ArchiveBreakdown::size, box);
    sizes_->setObjectName("sizeBreakdown");
    layout->addWidget(domains_, 0, 0, 2, 1);
    layout->addWidget(years_, 0, 1);
    layout->addWidget(sizes_, 1, 1);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    // A chosen row narrows the current filter according to the card's own breakdown kind, such as
    // a domain, a year or a size band.
    for (auto* breakdown : {domains_, years_, sizes_}) {
        connect(breakdown, &ArchiveBreakdownView::rowChosen, this, [this, breakdown](const ArchiveBreakdownRow& row) {
            setFilters(filterChoosingRow(analysis_.filters(), breakdown->breakdown(), row));
        });
    }
    // The domain card's link switches the filter to the unknown-domain review.
    connect(domains_, &ArchiveBreakdownView::linkActivated, this,
        [this] { setFilters(filterForUnknownDomain(analysis_.filters())); });
    return box;
}

QWidget* ArchiveOverviewView::buildLists()
{
    // One above the other: side by side they need more than a laptop's width.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    largestList_ = new AnalysisEmailListView("Largest emails in this selection", false, box);
    largestList_->setObjectName("largestEmails");
    candidateList_ = new AnalysisEmailListView("Suggested delete candidates", true, box);
    candidateList_->setObjectName("suggestedCandidates");
    selectPage_ = new QCheckBox("Select all candidates on this page", candidateList_);
    selectPage_->setObjectName("selectPageCandidates");
    candidateList_->addHeaderWidget(selectPage_);
    layout->addWidget(largestList_);
    layout->addWidget(candidateList_);

    connect(largestList_, &AnalysisEmailListView::pageStepRequested, this, &ArchiveOverviewView::moveLargestPage);
    connect(candidateList_, &AnalysisEmailListView::pageStepRequested, this, &ArchiveOverviewView::moveCandidatePage);
    // Row numbers come from the list. Any row outside the current figures is ignored.
    connect(largestList_, &AnalysisEmailListView::markToggled, this, [this](int row, bool marked) {
        if (static_cast<std::size_t>(row) < figures_.largest.entries.size())
            markEntries({figures_.largest.entries[static_cast<std::size_t>(row)]}, marked);
    });
    connect(candidateList_, &AnalysisEmailListView::markToggled, this, [this](int row, bool marked) {
        if (static_cast<std::size_t>(row) < figures_.candidates.items.size())
            markEntries({figures_.candidates.items[static_cast<std::size_t>(row)].entry}, marked);
    });
    connect(candidateList_, &AnalysisEmailListView::keepRequested, this, [this](int row) {
        // Keeping protects the entry's candidate copy. Nothing is done while the window or the
        // archive is busy.
        if (static_cast<std::size_t>(row) < figures_.candidates.items.size() && !isBusy())
            model_->protectCandidate(figures_.candidates.items[static_cast<std::size_t>(row)].entry->candidateCopy());
    });
    // Marks or unmarks every copy on the current candidate page. The refresh afterwards re-derives
    // the tick from the review state, so a refused click reverts.
    connect(selectPage_, &QCheckBox::clicked, this, [this](bool checked) {
        auto ids = figures_.candidates.copyIDs();
        if (!ids.empty() && !isBusy())
            model_->setMessagesMarked(ids, checked);
        refresh(); // an empty page keeps the box off
    });
    return box;
}

QWidget* ArchiveOverviewView::buildPrunePanel()
{
    auto* panel = new QFrame;
    panel->setObjectName("prunePanel");
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(cardTitle("Prune marked emails", panel));
    pruneSummary_ = namedLabel("pruneSummary", panel);
    pruneSummary_->setWordWrap(true);
    layout->addWidget(pruneSummary_);
    pruneFromGmailBox_ = new QCheckBox("Move the server emails to Gmail’s Bin first", panel);
    pruneFromGmailBox_->setObjectName("pruneFromGmail");
    layout->addWidget(pruneFromGmailBox_);
    pruneButton_ = new QPushButton("Prune marked in selection…", panel);
    pruneButton_->setObjectName("pruneMarked");
    layout->addWidget(pruneButton_, 0, Qt::AlignLeft);
    gmailProgress_ = namedLabel("gmailPruneProgress", panel);
    gmailProgressBar_ = new QProgressBar(panel);
    gmailProgressBar_->setObjectName("gmailPruneProgressBar");
    layout->addWidget(gmailProgress_);
    layout->addWidget(gmailProgressBar_);
    lastActivity_ = namedLabel("lastActivity", panel);
    lastActivity_->setWordWrap(true);
    layout->addWidget(lastActivity_);

    // Only the analysis model is told. askToPrune reads the option later.
    connect(pruneFromGmailBox_, &QCheckBox::toggled, this,
        [this](bool checked) { analysis_.setPruneFromGmail(checked); });
    connect(pruneButton_, &QPushButton::clicked, this, &ArchiveOverviewView::pruneMarkedInSelection);
    return panel;
}

void ArchiveOverviewView::observeModel()
{
    auto& model = *model_;
    // A different account resets the analysis state before the new ID is stored. The first account
    // seen causes no reset.
    observer_.observe(model.sourceAccount, [this](const MailAccount& account) {
        if (accountID_ && *accountID_ != account.id)
            resetForAccount();
        accountID_ = account.id;
        rebuildIndexIfNeeded();
        refresh(); // the Gmail option follows the server
    });
    // Messages and sizes both feed the index, so each change rebuilds it.
    observer_.observe(model.messages, [this](const MessageList&) { rebuildIndexIfNeeded(); });
    observer_.observe(model.messageSizes, [this](const SharedMessageSizes&) { rebuildIndexIfNeeded(); });
    observer_.observe(model.reviewState, [this](const ArchiveReviewState&) { refresh(); });
    // The busy flags decide which buttons are enabled, so any change refreshes.
    for (auto* flag : {&model.isScanning, &model.isRepairingDates, &model.isMaintainingArchive})
        observer_.observe(*flag, [this](bool) { refresh(); });
    // Statistics only change the summary line, so that line alone is redrawn.
    observer_.observe(model.archiveStatistics, [this](const ArchiveStatistics&) { showSummary(); });
    observer_.observe(model.lastActivity, [this](const std::string& text) { lastActivity_->setText(qs(text)); });
    observer_.observe(model.gmailPruneProgress,
        [this](const std::optional<GmailPruneProgress>& progress) { showGmailProgress(progress); });
}

void ArchiveOverviewView::rebuildIndexIfNeeded()
{
    // The input is taken from the model's current account, messages and sizes.
    ArchiveAnalysisInput input {model_->sourceAccount->id, model_->messages->value, model_->messageSizes->value};
    // Nothing arrives once the window is gone: the analysis model goes with it.
    analysis_.buildInBackground(model_->scheduler(), input, [this] { refresh(); });
    // Refreshing at once lets the window show the preparing state while the background build runs.
    refresh();
}

void ArchiveOverviewView::resetForAccount()
{
    analysis_.resetForAccount();
    // The blocker stops the uncheck from emitting toggled, so setPruneFromGmail is not called
    // again after the reset.
    const QSignalBlocker blocker(pruneFromGmailBox_);
    pruneFromGmailBox_->setChecked(false);
}

bool ArchiveOverviewView::isBusy() const
{
    // Busy while the analysis is preparing or the archive is busy. Every mark, keep and prune
    // action checks this.
    return analysis_.isPreparing() || model_->isArchiveBusy();
}

void ArchiveOverviewView::setFilters(ArchiveAnalysisFilter filters)
{
    // Refreshes only when setFilters reports that the filter changed.
    if (analysis_.setFilters(std::move(filters)))
        refresh();
}

void ArchiveOverviewView::setRanking(ArchiveAnalysisRanking ranking)
{
    analysis_.setRanking(ranking);
    refresh();
}

void ArchiveOverviewView::refresh()
{
    if (!ready_)
        return;
    // Figures arrive in the callback. They are stored before showAll, because every show method
    // reads figures_.
    analysis_.requestFigures(model_->scheduler(), *model_->reviewState, [this](AnalysisModel::Figures figures) {
        figures_ = std::move(figures);
        showAll();
    });
}

void ArchiveOverviewView::showAll()
{
    preparing_->setVisible(analysis_.isPreparing());
    showFilterBar();
    showFigures();
    showMarks();
    showLists();
    showPrunePanel();
    showSummary();
}

void ArchiveOverviewView::showFilterBar()
{
    const auto& filters = analysis_.filters();
    // Signals are blocked while the year list is cleared and refilled, so the rebuild does not
    // feed back into setFilters. "All years" is always index 0.
    const QSignalBlocker yearBlocker(yearPicker_);
    yearPicker_->clear();
    yearPicker_->addItem("All years");
    for (int year : figures_.yearChoices)
        yearPicker_->addItem(QString::number(year), year);
    yearPicker_->setCurrentIndex(filters.year ? yearPicker_->findData(*filters.year) : 0);

    const QSignalBlocker sizeBlocker(sizePicker_);
    // Size items carry the band index as data, with "All sizes" at index 0.
    sizePicker_->setCurrentIndex(filters.size ? sizePicker_->findData(static_cast<int>(*filters.size)) : 0);

    const QSignalBlocker rankingBlocker(rankingPicker_);
    rankingPicker_->setCurrentIndex(analysis_.ranking() == ArchiveAnalysisRanking::storage ? 1 : 0);

    // The text is replaced only when it differs, so the search being typed is not rewritten under
    // the cursor.
    if (domainSearch_->text().toStdString() != filters.domainQuery) {
        const QSignalBlocker searchBlocker(domainSearch_);
        domainSearch_->setText(qs(filters.domainQuery));
    }
    domainChip_->setText(filters.domain ? "Domain: " + qs(*filters.domain) : QString());
    domainChip_->setVisible(filters.domain.has_value());
    clearDomain_->setVisible(filters.domain.has_value());
}

void ArchiveOverviewView::showFigures()
{
    const auto& domains = figures_.domains;
    const auto& cards = figures_.cards;
    matchingValue_->setText(QString::number(cards.matchingEmails));
    matchingDetail_->setText(qs(cards.matchingDetail));
    storageValue_->setText(qs(cards.emailStorage));
    domainsValue_->setText(QString::number(cards.senderDomains));
    insight_->setText(figures_.insight ? qs(*figures_.insight) : QString());
    insight_->setVisible(figures_.insight.has_value());

    using Measure = ArchiveBreakdownView::BarMeasure;
    const bool byStorage = analysis_.ranking() == ArchiveAnalysisRanking::storage;
    // Domain bars follow the chosen ranking and the scale from the figures. Year bars count emails
    // and size bars measure storage, each scaled to its own largest row.
    domains_->setRows(domains.shownRows(), byStorage ? Measure::bytes : Measure::count, domains.barScale);
    domains_->setFootnote(domains.otherLine ? qs(*domains.otherLine) : QString());
    domains_->setLink(domains.unknownDomainLink ? qs(*domains.unknownDomainLink) : QString());
    years_->setRows(figures_.years, Measure::count, largestMeasure(figures_.years, Measure::count));
    sizes_->setRows(figures_.sizeBands, Measure::bytes, largestMeasure(figures_.sizeBands, Measure::bytes));
}

void ArchiveOverviewView::showMarks()
{
    const auto& marks = figures_.marks;
    // Marking is enabled only when not busy and the figures allow it.
    markMatching_->setEnabled(!isBusy() && marks.canMarkMatching);
    unmarkMatching_->setEnabled(!isBusy() && marks.canUnmarkMatching);
    outsideNotice_->setText(marks.outsideNotice ? qs(*marks.outsideNotice) : QString());
    outsideNotice_->setVisible(marks.outsideNotice.has_value());
}

void ArchiveOverviewView::showLists()
{
    const auto& review = *model_->reviewState;
    std::vector<AnalysisEmailRow> rows;
    // The same row vector is filled for the largest list, then cleared and refilled for the
    // candidates.
    for (const auto* entry : figures_.largest.entries)
        rows.push_back(emailRow(*entry, figures_, review));
    largestList_->setRows(rows, figures_.largest.window, figures_.largest.total);
    largestList_->setActionsEnabled(!isBusy());

    const auto& suggested = figures_.candidates;
    rows.clear();
    for (const auto& item : suggested.items) {
        auto row = emailRow(*item.entry, figures_, review);
        row.reasons = joined(item.reasons);
        rows.push_back(row);
    }
    candidateList_->setRows(rows, suggested.window, suggested.total);
    candidateList_->setActionsEnabled(!isBusy());
    // The page box is ticked only when every candidate on the page is marked. It is disabled for
    // an empty page.
    selectPage_->setChecked(suggested.allMarked(review.markedForDeletion));
    selectPage_->setEnabled(!isBusy() && !suggested.items.empty());
}

void ArchiveOverviewView::showPrunePanel()
{
    const auto& prunableIDs = figures_.marks.prunableIDs;
    // Counts emails and local copies apart. Two emails stored in five folders read "2 marked
    // emails (5 local copies)".
    const auto emails = figures_.prunableEmails;
    pruneSummary_->setText(prunableIDs.empty()
            ? QString("No marked emails in this selection. Mark emails above to prune them.")
            : QString::number(emails) + (emails == 1 ? " marked email (" : " marked emails (")
                + QString::number(prunableIDs.size()) + " local copies) in this selection can be pruned.");
    // The Gmail option is shown only for a Gmail account.
    pruneFromGmailBox_->setVisible(model_->isGmailAccount());
    pruneFromGmailBox_->setEnabled(!isBusy());
    pruneButton_->setEnabled(!isBusy() && !prunableIDs.empty());
}

void ArchiveOverviewView::showSummary()
{
    // The statistics observer can fire before the labels exist, hence the guard.
    if (!ready_)
        return;
    const auto& statistics = *model_->archiveStatistics;
    // For example "120 unique emails in 150 archived folder copies, 2 MB of .eml files.", plus a
    // date range when both ends are known.
    QString text = QString::number(statistics.uniqueMessages) + " unique emails in "
        + QString::number(statistics.storedMessages) + " archived folder copies, "
        + qs(formatFileSize(statistics.totalBytes)) + " of .eml files.";
    if (statistics.oldestDate && statistics.newestDate)
        text += " From " + dateText(*statistics.oldestDate) + " to " + dateText(*statistics.newestDate) + ".";
    summary_->setText(text);
}

void ArchiveOverviewView::showGmailProgress(const std::optional<GmailPruneProgress>& progress)
{
    gmailProgress_->setVisible(progress.has_value());
    gmailProgressBar_->setVisible(progress.has_value());
    if (!progress)
        return;
    gmailProgress_->setText(qs(progress->phase) + ": " + QString::number(progress->completed) + " of "
        + QString::number(progress->total) + " · " + QString::number(progress->moved) + " moved");
    // The range is at least 0 to 1, because a QProgressBar with both bounds at 0 shows a busy
    // indicator. The value is clamped to the total.
    gmailProgressBar_->setRange(0, static_cast<int>(std::max<std::int64_t>(progress->total, 1)));
    gmailProgressBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(progress->completed, 0, progress->total)));
}

void ArchiveOverviewView::markEntries(const ArchiveAnalysisSelection& entries, bool marked)
{
    // Ignored while busy. markableCopies keeps only the copies that may be marked.
    if (isBusy())
        return;
    auto ids = AnalysisModel::markableCopies(entries, *model_->reviewState);
    if (!ids.empty())
        model_->setMessagesMarked(ids, marked);
    refresh(); // a refused box springs back
}

void ArchiveOverviewView::moveLargestPage(int step)
{
    analysis_.moveLargestPage(figures_, step);
    refresh();
}

void ArchiveOverviewView::moveCandidatePage(int step)
{
    analysis_.moveCandidatePage(figures_, step);
    refresh();
}

void ArchiveOverviewView::pruneMarkedInSelection()
{
    if (isBusy())
        return;
    // No question means there is nothing to prune.
    auto question = analysis_.askToPrune(figures_, model_->isGmailAccount());
    if (!question)
        return;
    const bool confirmed = confirm(this, *question);
    // A change of account while the question was open withdraws it.
    auto prune = analysis_.answerPrune(confirmed);
    if (!prune)
        return;
    // The answer decides whether the copies go through Gmail's Bin or are deleted directly.
    if (prune->fromGmail)
        model_->pruneMessagesFromGmail(prune->ids);
    else
        model_->deleteMessages(prune->ids);
}

} // namespace velmora::ui
