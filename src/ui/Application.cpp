/*
 * Starts the desktop program. It sets up Qt, gathers the services the controller needs (scheduler,
 * keychain, IMAP server, folder chooser, and callbacks that open folders and web addresses), then
 * builds the model and the main window and runs the event loop. The scheduler is declared outside
 * the inner block so it is destroyed last.
 */
#include "ui/Application.h"

#include "app/AppModel.h"
#include "model/KeychainStore.h"
#include "ui/ArchiveView.h"
#include "ui/QtFolderChooser.h"
#include "ui/QtScheduler.h"
#include "ui/Resources.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>

namespace velmora::ui {

int runApplication(int argc, char** argv)
{
    platform::keepNewFilesPrivate();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationVersion(VELMORA_VERSION);
    QApplication::setDesktopFileName("app.velmora.Velmora");
    loadResources();
    QApplication::setWindowIcon(QIcon(":/velmora/icon.svg"));

    QtScheduler scheduler;
    // The chooser is shared with the model through services and also handed to the window, so a
    // local handle is kept for setParent below.
    auto chooser = std::make_shared<QtFolderChooser>();
    AppServices services;
    services.scheduler = &scheduler;
    services.keychain = std::make_shared<KeychainStore>();
    services.imap = std::make_shared<IMAPMailServer>();
    services.chooser = chooser;
    services.revealFolder = [](const platform::Path& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
    services.openWebAddress = [](const std::string& address) {
        // StrictMode makes QUrl reject a malformed address, so openUrl gets an invalid URL and
        // returns false.
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
    };
    int status = 0;
    {
        // The window and the controller go before the scheduler, which waits
        // for their background work to stop.
        auto model = AppModel::create(std::move(services));
        ArchiveView window(model, chooser);
        // The chooser is parented to the window only once the window exists, which is why it was
        // created on its own first.
        chooser->setParent(&window);
        window.show();
        // Blocks until the application quits, by default when the last window closes.
        status = QApplication::exec();
    }
    return status;
}

} // namespace velmora::ui
