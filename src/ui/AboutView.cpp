/*
 * Builds the modal About dialog: the application icon, name and version, a short description, the
 * archive and settings locations, how to ask for help, and optional web links. Everything is laid
 * out once in the constructor, top to bottom in one vertical layout, and nothing changes after
 * that. The version line and the links line hide themselves when there is nothing to show. The
 * only action is Close, which rejects the dialog.
 */
#include "ui/AboutView.h"

#include "ui/Resources.h"
#include "ui/Widgets.h"

#include "model/SettingsDomain.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora::ui {

namespace {

// Wraps selectableLabel so a filesystem path is shown as its native string; the object name lets
// each location label be found on its own.
QLabel* pathLabel(const std::filesystem::path& path, const char* objectName, QWidget* parent)
{
    auto* label = selectableLabel(objectName, parent);
    label->setText(QString::fromStdString(path.string()));
    return label;
}

} // namespace

AboutView::AboutView(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About Velmora"));
    setObjectName("aboutSheet");

    // Runs before the icon pixmap is read from the ":/velmora" resource path, so that lookup comes
    // after the resources are loaded.
    loadResources();
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/velmora/icon.svg").pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(tr("Velmora"), this);
    name->setObjectName("applicationName");
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet("font-weight: bold; font-size: 20px;");
    auto* version = new QLabel(tr("Version %1").arg(QCoreApplication::applicationVersion()), this);
    version->setObjectName("applicationVersion");
    version->setAlignment(Qt::AlignCenter);
    // With no application version set, the line is hidden rather than showing "Version " with
    // nothing after it.
    version->setVisible(!QCoreApplication::applicationVersion().isEmpty());
    auto* description =
        new QLabel(tr("Keeps a local, searchable copy of every folder of your IMAP mailbox on your own disk."), this);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);

    auto* places = new QFormLayout;
    places->addRow(tr("Archive (unless you chose another location):"),
        pathLabel(platform::velmoraDataFolder(), "archiveFolder", this));
    places->addRow(tr("Settings:"), pathLabel(JSONFileSettingsDomain::standardFile(), "settingsFile", this));
    places->addRow(tr("Passwords:"), new QLabel(tr("your desktop keyring (Secret Service); never exported"), this));
    auto* support = new QLabel(tr("Every outcome is shown as a one-line status in the window; Velmora keeps no log "
                                  "file. When asking for help, quote that line."),
        this);
    support->setWordWrap(true);
    auto* links = new QLabel(this);
    links->setObjectName("supportLinks");
    links->setOpenExternalLinks(true);
    links->setTextFormat(Qt::RichText);
    QStringList linkTexts;
    // Each URL macro becomes a link only when it is not empty. The URL is HTML-escaped because the
    // label renders rich text. With both set, the label shows two anchors joined by a middle dot;
    // with one set, just that anchor.
    for (const auto& [url, text] : {std::pair(QString(VELMORA_PROJECT_URL), tr("Project page")),
             std::pair(QString(VELMORA_ISSUES_URL), tr("Report a problem"))})
        if (!url.isEmpty())
            linkTexts << "<a href=\"" + url.toHtmlEscaped() + "\">" + text + "</a>";
    links->setText(linkTexts.join(" · "));
    // Hidden when neither URL macro is set, so no empty line is left in the dialog.
    links->setVisible(!linkTexts.isEmpty());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close role makes the box emit rejected, which closes the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(description);
    layout->addSpacing(8);
    layout->addLayout(places);
    layout->addWidget(support);
    layout->addWidget(links);
    layout->addWidget(buttons);
    resize(520, 420);
}

} // namespace velmora::ui
