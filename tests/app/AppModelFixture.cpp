/*
 * Builds the application controller for tests on a temporary folder: settings() opens a JSON
 * settings file there, and start() wires the fixture's scheduler, keyring, server, chooser and
 * token store into AppServices before creating the model. message() and deliver() fabricate raw
 * emails and a scan that hands them to the scripted server's callbacks. Tests save accounts
 * through settings() before calling start() so the controller finds them.
 */
#include "app/AppModelFixture.h"

#include "support/app/FakeScan.h"

namespace velmora::testing {

AppModelTest::AppModelTest()
{
    // The data folder that XDG_DATA_HOME points at must exist before any controller starts.
    std::filesystem::create_directories(folder / "data");
}

SettingsStore AppModelTest::settings() const
{
    // A fresh store over the same file on each call, so what a test saves is read by start() and
    // by later calls.
    return SettingsStore(std::make_shared<JSONFileSettingsDomain>(folder / "config" / "settings.json"), nullptr);
}

std::shared_ptr<AppModel> AppModelTest::start(bool settle)
{
    AppServices services;
    services.scheduler = &scheduler;
    services.keychain = keychain;
    // A server a test has set takes precedence over the scripted one.
    services.imap = mailServer ? mailServer : std::shared_ptr<MailServer>(server);
    services.settingsStore = settings();
    services.applicationSupport = folder / "support" / "velmora";
    services.observeSleepAndWake = false;
    services.chooser = chooser;
    services.accessTokens = accessTokens;
    // Left unset, the controller keeps its own idea of Gmail's hosts.
    if (gmailHosts)
        services.isGmailHost = gmailHosts;
    auto model = AppModel::create(services);
    // Running the manual scheduler until idle lets start-up tasks finish before the test looks at
    // state.
    if (settle)
        scheduler.runUntilIdle();
    return model;
}

RemoteMessage AppModelTest::message(std::int64_t uid, const std::string& folderName, const std::string& subject)
{
    RemoteMessage remote;
    // The date 1700000000 + uid keeps each message's date distinct and rising with its uid.
    remote.header = {uid, folderName, subject, "Ann <ann@example.org>", Date(1700000000 + uid)};
    // The Message-ID combines uid and folder, so equal calls give byte-identical messages while
    // the same uid in two folders does not.
    remote.data = "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\nMessage-ID: <" + std::to_string(uid)
        + "." + folderName + "@example.org>\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nHello " + subject
        + "\r\n";
    // The announced size is the exact raw byte count.
    remote.header.announcedSize = static_cast<std::int64_t>(remote.data.size());
    return remote;
}

ScriptedMailServer::Scan AppModelTest::deliver(int count, const std::string& folderName)
{
    // Captures by value because the scan runs later, when the server scans, after deliver has
    // returned; it yields uids 1 to count.
    return [count, folderName](const IMAPScanCallbacks& callbacks, bool download, std::stop_token) {
        std::vector<RemoteMessage> messages;
        for (int uid = 1; uid <= count; ++uid)
            messages.push_back(message(uid, folderName, "Message " + std::to_string(uid)));
        fakeScan(callbacks, download, messages);
    };
}

} // namespace velmora::testing
