#pragma once

#include "app/AppModel.h"
#include "support/TempFolder.h"
#include "support/app/FakeServices.h"
#include "support/app/ManualScheduler.h"

#include <gtest/gtest.h>

namespace velmora::testing {

// A controller over a temporary settings file and archive location, a manual
// scheduler, an in-memory keyring and a scripted server.
class AppModelTest : public ::testing::Test {
protected:
    AppModelTest();

    // Makes the controller and, unless told otherwise, lets its start-up work finish.
    std::shared_ptr<AppModel> start(bool settle = true);
    SettingsStore settings() const;
    // A raw message that the content parser reads back with this subject.
    static RemoteMessage message(std::int64_t uid, const std::string& folder, const std::string& subject);
    // A scan that lists INBOX and delivers count messages in download mode.
    static ScriptedMailServer::Scan deliver(int count, const std::string& folder = "INBOX");

    TempFolder folder;
    ScopedEnvironment dataHome {"XDG_DATA_HOME", (folder / "data").string()};
    ManualScheduler scheduler;
    std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<ScriptedMailServer> server = std::make_shared<ScriptedMailServer>();
    // A real server instead of the scripted one, when a test sets it.
    std::shared_ptr<MailServer> mailServer;
    // Which hosts count as Gmail's; the real names unless a test says otherwise.
    std::function<bool(const std::string&)> gmailHosts;
    std::shared_ptr<platform::FolderChooser> chooser; // none: choosing does nothing
    // OAuth accounts' tokens; none: the controller's own over `keychain`.
    std::shared_ptr<AccessTokens> accessTokens;
};

} // namespace velmora::testing
