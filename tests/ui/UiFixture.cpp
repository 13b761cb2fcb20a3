/*
 * Builds a real AppModel for screen tests over a temporary folder, with an in-memory keychain, a
 * scripted mail server, a queued chooser and a manual scheduler, so nothing runs until a test
 * drives the scheduler. The constructor points XDG_DATA_HOME and XDG_CONFIG_HOME into that folder
 * for the fixture's lifetime. start must come before importMessages or syncMessages, since both
 * use model.
 */
#include "UiFixture.h"

#include "support/app/FakeScan.h"

#include "content/EmailContent.h"

#include <QDir>

#include <algorithm>
#include <QWidget>

namespace velmora::testing {

std::optional<platform::Path> QueuedChooser::chooseFolder(
    const std::string& title, const std::string&, const std::string&)
{
    // The title is recorded even when the queue is empty, so a test can check that the question
    // was asked.
    titles.push_back(title);
    if (folders.empty())
        return std::nullopt;
    auto answer = folders.front();
    folders.pop_front();
    return answer;
}

std::vector<platform::Path> QueuedChooser::chooseFiles(const std::string& title, const std::string&, const std::string&)
{
    titles.push_back(title);
    if (files.empty())
        return {};
    auto answer = files.front();
    files.pop_front();
    return answer;
}

// folder is declared before dataHome and configHome, so its path already exists when they are
// built.
UiFixture::UiFixture()
    : dataHome("XDG_DATA_HOME", (folder / "data").string())
    , configHome("XDG_CONFIG_HOME", (folder / "config").string())
{
    std::filesystem::create_directories(folder / "data");
}

std::shared_ptr<AppModel> UiFixture::start(bool finishStartUp)
{
    AppServices services;
    services.scheduler = &scheduler;
    services.keychain = keychain;
    services.imap = server;
    services.settingsStore =
        SettingsStore(std::make_shared<JSONFileSettingsDomain>(folder / "config" / "settings.json"), nullptr);
    services.applicationSupport = folder / "support" / "velmora";
    services.observeSleepAndWake = false;
    services.chooser = chooser;
    // Requests to show a folder are recorded and reported as done, and no folder is opened.
    services.revealFolder = [this](const platform::Path& path) {
        revealed.push_back(path);
        return true;
    };
    model = AppModel::create(services);
    // Passing false leaves start-up work queued, so a test can look at the state before it runs.
    if (finishStartUp)
        scheduler.runUntilIdle();
    return model;
}

void UiFixture::importMessages(const std::vector<std::string>& rawMessages)
{
    std::vector<platform::Path> files;
    for (const auto& raw : rawMessages) {
        // imported_ keeps names unique across calls: two messages give message-1.eml and
        // message-2.eml, and the next call starts at message-3.eml.
        auto path = folder / "incoming" / ("message-" + std::to_string(++imported_) + ".eml");
        writeFile(path, raw);
        files.push_back(path);
    }
    model->importEML(files);
    scheduler.runUntilIdle();
}

void UiFixture::syncMessages(const std::vector<std::pair<std::string, std::string>>& messages)
{
    MailAccount account = *model->sourceAccount;
    account.emailAddress = "me@example.org";
    account.server = "imap.example.org";
    model->updateSourceAccount(account);
    model->saveAccountSettings();
    model->saveSourcePassword("app password");
    server->onScan = [messages](const IMAPScanCallbacks& callbacks, bool download, std::stop_token) {
        std::vector<RemoteMessage> remote;
        std::int64_t uid = 0;
        for (const auto& [name, raw] : messages) {
            // uids count up from 1 in list order, so the second pair gets uid 2 and date
            // 1700000002.
            Date date(1700000000 + static_cast<double>(++uid));
            auto metadata = EmailContent::metadata(raw, date);
            remote.push_back({{uid, name, metadata.subject, metadata.sender, metadata.date}, raw});
        }
        fakeScan(callbacks, download, remote);
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // Lets work due within two seconds fire, then runs whatever that queues.
    scheduler.advance(std::chrono::seconds(2));
    scheduler.runUntilIdle();
}

std::string UiFixture::rawMessage(const std::string& from, const std::string& subject, const std::string& date,
    const std::string& body, const std::string& extraHeaders)
{
    // The counter is static, so Message-IDs stay unique across every fixture in the run.
    static int counter = 0;
    return "From: " + from + "\r\nSubject: " + subject + "\r\nDate: " + date + "\r\nMessage-ID: <ui-"
        + std::to_string(++counter) + "@fixture.example>\r\n" + extraHeaders + "\r\n" + body + "\r\n";
}

void screenshot(QWidget& widget, const QString& name)
{
    auto folder = qEnvironmentVariable("VELMORA_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    widget.grab().save(folder + "/" + name + ".png");
}

} // namespace velmora::testing
