#pragma once

#include <QString>
#include <QWidget>

#include "app/AppModel.h"
#include "support/TempFolder.h"
#include "support/app/FakeServices.h"
#include "support/app/ManualScheduler.h"

#include <deque>

namespace velmora::testing {

// Answers folder and file questions from queues and records every question.
class QueuedChooser : public platform::FolderChooser {
public:
    std::optional<platform::Path> chooseFolder(
        const std::string& title, const std::string& message, const std::string& button) override;
    std::vector<platform::Path> chooseFiles(
        const std::string& title, const std::string& message, const std::string& button) override;

    std::deque<std::optional<platform::Path>> folders;
    std::deque<std::vector<platform::Path>> files;
    std::vector<std::string> titles;
};

// A real controller over temporary settings, keyring and archive, on the
// manual scheduler, for the screen tests.
class UiFixture {
public:
    UiFixture();

    // Starts the controller and, unless told not to, runs its start-up to the end.
    std::shared_ptr<AppModel> start(bool finishStartUp = true);
    // Writes each raw message as an .eml file and imports it through the controller.
    void importMessages(const std::vector<std::string>& rawMessages);
    // A small message: sender address, subject, RFC 5322 date, body, extra header lines.
    static std::string rawMessage(const std::string& from, const std::string& subject, const std::string& date,
        const std::string& body = "Hello", const std::string& extraHeaders = "");
    // Sets up a source account with a saved password, then syncs these
    // (folder, raw message) pairs from the scripted server, in order.
    void syncMessages(const std::vector<std::pair<std::string, std::string>>& messages);
    void runUntilIdle() { scheduler.runUntilIdle(); }

    TempFolder folder;
    ScopedEnvironment dataHome;
    // Window sizes are kept here, not in the user's config folder.
    ScopedEnvironment configHome;
    ManualScheduler scheduler;
    std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<ScriptedMailServer> server = std::make_shared<ScriptedMailServer>();
    std::shared_ptr<QueuedChooser> chooser = std::make_shared<QueuedChooser>();
    std::vector<platform::Path> revealed; // folders the controller asked to show
    std::shared_ptr<AppModel> model;

private:
    int imported_ = 0;
};

// The named child widget; a missing one ends the test run at once, naming it.
template <typename T = QWidget>
T* child(QWidget& parent, const char* name)
{
    auto* widget = parent.findChild<T*>(name);
    if (!widget)
        qFatal("no widget named %s", name);
    return widget;
}

// Saves the widget's picture as <name>.png in $VELMORA_SCREENSHOTS, if set.
void screenshot(QWidget& widget, const QString& name);

} // namespace velmora::testing
