/*
 * Builds the dashboard dialog from four group boxes in a two-by-two grid, with each panel method
 * creating its widgets and keeping the ones updated later in members. Most buttons call the model
 * directly. Clearing asks for confirmation first, and "Open email analysis" only emits
 * analysisRequested. Labels, bars and buttons are then kept current by handlers subscribed to
 * model values, and showBusy disables the archive-changing commands together whenever a scan, date
 * repair or maintenance run starts or ends.
 */
#include "ui/DashboardView.h"

#include "ui/Widgets.h"

#include "analysis/FileSizeFormat.h"
#include "ui/Confirmation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::ui {

namespace {

QString bytes(std::int64_t count)
{
    return qs(formatFileSize(count));
}

} // namespace

DashboardView::DashboardView(std::shared_ptr<AppModel> model, QWidget* parent) : QDialog(parent), model_(std::move(model))
{
    setWindowTitle(tr("Dashboard"));
    setObjectName("dashboardSheet");

    auto* heading = new QLabel(tr("Archive overview"));
    heading->setStyleSheet("font-weight: bold; font-size: 15px;");
    auto* grid = new QGridLayout;
    // Statistics and workflow fill the left column, and maintenance and snapshots the right; equal
    // column stretches split any extra width evenly.
    grid->addWidget(statisticsPanel(), 0, 0);
    grid->addWidget(workflowPanel(), 1, 0);
    grid->addWidget(maintenancePanel(), 0, 1);
    grid->addWidget(snapshotPanel(), 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* analysis = commandButton(tr("Open email analysis"), "openAnalysis", this);
    connect(analysis, &QPushButton::clicked, this, &DashboardView::analysisRequested);
    lastActivity_ = selectableLabel("lastActivity", this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(analysis);
    // Stretch factor 1 gives the activity text all spare width in the bottom row, which pushes
    // Close to the right edge.
    bottom->addWidget(lastActivity_, 1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(grid, 1);
    layout->addLayout(bottom);
    resize(900, 620);

    // Runs last, after every panel has set the member pointers that the observers write to.
    observeModel();
}

QWidget* DashboardView::statisticsPanel()
{
    auto* box = new QGroupBox(tr("Archive statistics"));
    auto* form = new QFormLayout(box);
    uniqueMessages_ = selectableLabel("uniqueMessages", box);
    attachmentMessages_ = selectableLabel("attachmentMessages", box);
    diskSize_ = selectableLabel("archiveDiskSize", box);
    form->addRow(tr("Unique messages"), uniqueMessages_);
    form->addRow(tr("Messages with attachments"), attachmentMessages_);
    form->addRow(tr("Archive on disk"), diskSize_);
    form->addRow(QString(), noteLabel(tr("Includes the SQLite index, metadata and local .eml files"), box));
    // Whether everything on the server is here, checked on demand.
    completeness_ = selectableLabel("completeness", box);
    completeness_->setWordWrap(true);
    verify_ = commandButton(tr("Verify against the server"), "verifyArchive", box);
    // The button only starts the check; the label text then follows isVerifying and
    // lastVerification through showCompleteness.
    connect(verify_, &QPushButton::clicked, this, [this] { model_->verifyArchive(); });
    form->addRow(tr("Completeness"), completeness_);
    form->addRow(QString(), verify_);
    return box;
}

QWidget* DashboardView::workflowPanel()
{
    auto* box = new QGroupBox(tr("Suggested workflow"));
    auto* layout = new QVBoxLayout(box);
    const std::pair<QString, QString> steps[] = {
        {tr("Configure the source"), tr("Enter the account and save its app password under Accounts.")},
        {tr("Create a local backup"), tr("Sync newer mail downloads every folder into the local archive.")},
        {tr("Search or migrate"), tr("Search the archive offline, analyse it, or export it to another disk.")},
    };
    int number = 0;
    for (const auto& [title, detail] : steps) {
        // The label is rich text: ++number numbers the steps from 1, and the detail is
        // HTML-escaped so its characters show literally.
        auto* label = new QLabel(QString("<b>%1. %2</b><br>%3").arg(++number).arg(title, detail.toHtmlEscaped()), box);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
    return box;
}

QWidget* DashboardView::maintenancePanel()
{
    auto* box = new QGroupBox(tr("Archive maintenance"));
    auto* layout = new QVBoxLayout(box);
    auto* index = commandButton(tr("Index headers only"), "indexHeadersOnly", box);
    auto* repair = commandButton(tr("Repair email dates"), "repairDates", box);
    auto* clear = commandButton(tr("Clear database and local emails"), "clearArchive", box);
    clearIncludesFiles_ = new QCheckBox(tr("Also move the local .eml files to the Bin"), box);
    clearIncludesFiles_->setObjectName("clearIncludesFiles");
    // The safer clear is the default: the .eml files stay unless asked for.
    clearIncludesFiles_->setChecked(false);
    auto* exportButton = commandButton(tr("Export archive…"), "exportArchive", box);
    auto* importButton = commandButton(tr("Import archive…"), "importArchive", box);
    auto* move = commandButton(tr("Move archive…"), "moveArchive", box);

    // The date-repair bar gets its range from each progress update, unlike the import bar's fixed
    // 0 to 100.
    dateRepairBar_ = new QProgressBar(box);
    dateRepairBar_->setObjectName("dateRepairProgress");
    dateRepairText_ = selectableLabel("dateRepairText", box);
    importBar_ = new QProgressBar(box);
    importBar_->setObjectName("importProgress");
    importBar_->setRange(0, 100);
    importPhase_ = selectableLabel("importPhase", box);

    auto* transfer = new QHBoxLayout;
    transfer->addWidget(exportButton);
    transfer->addWidget(importButton);
    transfer->addWidget(move);
    layout->addWidget(index);
    layout->addWidget(repair);
    layout->addWidget(dateRepairBar_);
    layout->addWidget(dateRepairText_);
    layout->addWidget(clear);
    layout->addWidget(clearIncludesFiles_);
    layout->addLayout(transfer);
    layout->addWidget(importBar_);
    layout->addWidget(importPhase_);
    layout->addStretch();

    // Each button forwards to one model call; the panel sees results only through the model values
    // that observeModel watches.
    connect(index, &QPushButton::clicked, this, [this] { model_->startFullScan(false); });
    connect(repair, &QPushButton::clicked, this, [this] { model_->repairArchiveDates(); });
    connect(clear, &QPushButton::clicked, this, &DashboardView::clearArchive);
    connect(exportButton, &QPushButton::clicked, this, [this] { model_->exportArchive(); });
    connect(importButton, &QPushButton::clicked, this, [this] { model_->importArchive(); });
    connect(move, &QPushButton::clicked, this, [this] { model_->moveArchive(); });
    // The move stays enabled: while busy it says why it waits.
    archiveCommands_ = {index, repair, clear, importButton};
    return box;
}

QWidget* DashboardView::snapshotPanel()
{
    auto* box = new QGroupBox(tr("Snapshots"));
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    latestSnapshot_ = selectableLabel("latestSnapshot", box);
    savedSnapshots_ = selectableLabel("savedSnapshots", box);
    form->addRow(tr("Latest snapshot:"), latestSnapshot_);
    form->addRow(tr("Saved snapshots:"), savedSnapshots_);
    auto* create = commandButton(tr("Create snapshot"), "createSnapshot", box);
    auto* reveal = commandButton(tr("Show snapshots in file manager"), "revealSnapshots", box);
    snapshotFolder_ = selectableLabel("snapshotFolder", box);
    // Hidden until revealSnapshots cannot open a file manager and has a location to show instead.
    snapshotFolder_->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(create);
    row->addWidget(reveal);
    row->addStretch();
    layout->addLayout(form);
    layout->addLayout(row);
    layout->addWidget(snapshotFolder_);
    layout->addWidget(noteLabel(tr("Snapshots compress the SQLite database, local .eml files and archive metadata into "
                                   "a .tar.gz backup. Pruning keeps an existing snapshot unchanged, or creates one if "
                                   "none exists. Clearing the archive always creates a fresh snapshot."),
        box));
    layout->addStretch();

    connect(create, &QPushButton::clicked, this, [this] { model_->createSnapshot(); });
    connect(reveal, &QPushButton::clicked, this, &DashboardView::revealSnapshots);
    // Snapshot creation is also disabled while the archive is busy.
    archiveCommands_.push_back(create);
    return box;
}

void DashboardView::observeModel()
{
    observer_.observe(model_->archiveStatistics, [this](const ArchiveStatistics& statistics) {
        const QLocale locale;
        // Counts go through QLocale for digit grouping, e.g. 12345 shows as 12,345 in an English
        // locale.
        uniqueMessages_->setText(locale.toString(static_cast<qlonglong>(statistics.uniqueMessages)));
        attachmentMessages_->setText(locale.toString(static_cast<qlonglong>(statistics.attachments)));
    });
    observer_.observe(model_->archiveDiskSize, [this](std::int64_t size) { diskSize_->setText(bytes(size)); });
    observer_.observe(model_->dateRepairProgress, [this](const std::optional<DateRepairProgress>& progress) {
        dateRepairBar_->setVisible(progress.has_value());
        dateRepairText_->setVisible(progress.has_value());
        if (!progress)
            return;
        // The maximum is at least 1, so a total of 0 does not give a 0-to-0 range, which
        // QProgressBar draws as a busy indicator; the value is capped at the total, e.g. 105
        // processed of 100 draws a full bar.
        dateRepairBar_->setRange(0, static_cast<int>(std::max<std::int64_t>(progress->total, 1)));
        dateRepairBar_->setValue(static_cast<int>(std::min(progress->processed, progress->total)));
        dateRepairText_->setText(tr("Checked %1 of %2 · repaired %3")
                                     .arg(progress->processed)
                                     .arg(progress->total)
                                     .arg(progress->repaired));
    });
    observer_.observe(model_->archiveImportProgress, [this](const std::optional<ArchiveImportProgress>& progress) {
        importBar_->setVisible(progress.has_value());
        importPhase_->setVisible(progress.has_value());
        if (!progress)
            return;
        // The fraction is clamped to 0..1 and rounded to a percentage, e.g. 0.426 becomes 43 and
        // 1.2 becomes 100.
        importBar_->setValue(static_cast<int>(std::lround(std::clamp(progress->fraction, 0.0, 1.0) * 100)));
        importPhase_->setText(qs(progress->phase));
    });
    // Both snapshot values redraw the same summary, since either one can change the latest name
    // shown.
    observer_.observe(model_->latestSnapshotURL, [this](const auto&) { showSnapshots(); });
    observer_.observe(model_->snapshotInfos, [this](const auto&) { showSnapshots(); });
    observer_.observe(model_->lastActivity, [this](const std::string& text) { lastActivity_->setText(qs(text)); });
    // Every busy flag rechecks all commands through showBusy, which reads the model's state rather
    // than the flag passed in.
    observer_.observe(model_->isScanning, [this](bool) { showBusy(); });
    observer_.observe(model_->isVerifying, [this](bool) { showCompleteness(); });
    observer_.observe(model_->lastVerification, [this](const auto&) { showCompleteness(); });
    observer_.observe(model_->isRepairingDates, [this](bool) { showBusy(); });
    observer_.observe(model_->isMaintainingArchive, [this](bool) { showBusy(); });
}

void DashboardView::clearArchive()
{
    // The checkbox is read once, so the confirmation text and the clear itself use the same
    // choice.
    const bool includingFiles = clearIncludesFiles_->isChecked();
    if (confirm(this, clearConfirmation(includingFiles)))
        model_->clearArchive(includingFiles);
}

void DashboardView::revealSnapshots()
{
    // Without a desktop to show the folder in, its path is the next best thing.
    const bool shown = model_->revealSnapshots();
    const auto& outcome = **model_->lastOutcome;
    // The folder label appears only when the file manager could not be opened and the outcome
    // carries a location, and is hidden again otherwise.
    snapshotFolder_->setVisible(!shown && outcome.location);
    if (!shown && outcome.location)
        snapshotFolder_->setText(qs(outcome.text));
}

void DashboardView::showSnapshots()
{
    const auto& snapshots = *model_->snapshotInfos;
    // latestSnapshotURL wins; otherwise the first listed snapshot is used, and with neither the
    // label reads "None yet".
    std::optional<platform::Path> latest = *model_->latestSnapshotURL;
    if (!latest && !snapshots.empty())
        latest = snapshots.front().url; // listed newest first
    latestSnapshot_->setText(latest ? qs(latest->filename().string()) : tr("None yet"));
    // Sizes are summed for the count line, e.g. two snapshots of 10 and 5 megabytes show the count
    // 2 with a formatted 15 megabytes.
    std::int64_t total = 0;
    for (const auto& snapshot : snapshots)
        total += snapshot.size;
    savedSnapshots_->setText(snapshots.empty() ? tr("0") : tr("%1 (%2)").arg(snapshots.size()).arg(bytes(total)));
}

void DashboardView::showBusy()
{
    // Archive commands follow the model's overall busy state, while verify has its own rule: it
    // waits only for a running verification or scan.
    const bool busy = model_->isArchiveBusy();
    for (auto* button : archiveCommands_)
        button->setEnabled(!busy);
    verify_->setEnabled(!*model_->isVerifying && !*model_->isScanning);
}

void DashboardView::showCompleteness()
{
    // A running verification takes precedence over an earlier result, so the old summary is
    // replaced while the comparison runs.
    if (*model_->isVerifying)
        completeness_->setText(tr("Comparing the archive with the server…"));
    else if (const auto& verification = *model_->lastVerification)
        completeness_->setText(qs(verificationSummary(*verification)));
    else
        completeness_->setText(tr("Not verified yet"));
    // Also refreshes the buttons, because isVerifying changes whether verify is enabled and is
    // observed only through this method.
    showBusy();
}

} // namespace velmora::ui
