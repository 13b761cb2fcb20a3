#include "ui/QtFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QGridLayout>
#include <QLabel>

namespace velmora::ui {

namespace {

// Inside a sandbox, or where the desktop asks for it, the file dialog is the
// desktop portal's: it is the only one that can reach the person's files.
bool usesPortalDialogs()
{
    return qEnvironmentVariableIsSet("FLATPAK_ID") || qEnvironmentVariableIsSet("SNAP")
        || qEnvironmentVariable("QT_QPA_PLATFORMTHEME").contains("portal");
}

// Otherwise Qt's own dialog, so the message can sit above the buttons on every desktop.
std::vector<platform::Path> runDialog(QWidget* parent, QFileDialog::FileMode mode, const std::string& title,
    const std::string& message, const std::string& confirmButton)
{
    QFileDialog dialog(parent, QString::fromStdString(title));
    if (!usesPortalDialogs())
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Where downloads and attachments usually go, not the program's working folder.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    dialog.setDirectory(QDir(downloads).exists() ? downloads : QDir::homePath());
    dialog.setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(confirmButton));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && !message.empty()) {
        auto* label = new QLabel(QString::fromStdString(message), &dialog);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    std::vector<platform::Path> chosen;
    if (dialog.exec() == QDialog::Accepted)
        for (const auto& file : dialog.selectedFiles())
            chosen.emplace_back(file.toStdString());
    return chosen;
}

} // namespace

std::optional<platform::Path> QtFolderChooser::chooseFolder(
    const std::string& title, const std::string& message, const std::string& confirmButton)
{
    auto chosen = runDialog(parent_, QFileDialog::Directory, title, message, confirmButton);
    if (chosen.empty())
        return std::nullopt;
    return chosen.front();
}

std::vector<platform::Path> QtFolderChooser::chooseFiles(
    const std::string& title, const std::string& message, const std::string& confirmButton)
{
    return runDialog(parent_, QFileDialog::ExistingFiles, title, message, confirmButton);
}

} // namespace velmora::ui
