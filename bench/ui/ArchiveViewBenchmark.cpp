// The main window's list over a generated archive of a million messages:
// how long until the first rows show, how long a search and a folder filter
// take to apply, and the longest time the event loop was held up meanwhile
// (the window's responsiveness). Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/release/bench/ui/velmora_ui_bench [count]
// With "archive", the whole window opens the selected account's archive
// (XDG_CONFIG_HOME and XDG_DATA_HOME as bench/archive/million leaves them):
// the time to its first rows and to the whole list, the longest stall, and
// the peak memory.
#include "app/MailServer.h"
#include "app/MessageList.h"
#include "model/KeychainStore.h"
#include "ui/ArchiveView.h"
#include "ui/FolderSidebar.h"
#include "ui/MessageListModel.h"
#include "ui/MessageRowDelegate.h"
#include "ui/QtScheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace velmora;
using namespace velmora::ui;

namespace {

MessageList generate(std::size_t count)
{
    static const char* folders[] = {"INBOX", "INBOX", "INBOX", "[Gmail]/Sent Mail", "Archive/2019", "Receipts", "Junk"};
    std::mt19937_64 random(7);
    std::vector<ArchivedMessage> messages;
    messages.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        ArchivedMessage message;
        message.id = UUID::random();
        message.subject = "Quarterly report number " + std::to_string(n);
        message.sender = "Person " + std::to_string(random() % 5000) + " <person@domain"
            + std::to_string(random() % 20000) + ".example.com>";
        message.date = Date(1.7e9 - static_cast<double>(n) * 60);
        message.folder = folders[random() % std::size(folders)];
        message.preview = "Hello, please find the figures for this quarter attached below, with notes.";
        messages.push_back(std::move(message));
    }
    return MessageList(std::move(messages));
}

// Longest gap between ticks of a 5 ms timer: how long the window could not react.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        timer_.start(5);
        clock_.start();
    }
    qint64 takeLongest()
    {
        auto longest = longest_;
        longest_ = 0;
        return longest;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Runs the event loop until the model reports new rows; returns the milliseconds.
double waitForRows(MessageListModel& model, QListView& view, const std::function<void()>& start)
{
    QElapsedTimer clock;
    bool done = false;
    auto connection = QObject::connect(&model, &MessageListModel::filtered, [&] { done = true; });
    clock.start();
    start();
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view.viewport()->repaint(); // the first rows on screen
    QObject::disconnect(connection);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The real window over the real archive, as the application starts it.
int openArchive()
{
    QtScheduler scheduler;
    AppServices services;
    services.scheduler = &scheduler;
    services.keychain = std::make_shared<KeychainStore>();
    services.imap = std::make_shared<IMAPMailServer>();
    services.observeSleepAndWake = false;
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    auto model = AppModel::create(std::move(services));
    ArchiveView window(model, nullptr);
    window.resize(1400, 900);
    window.show();
    double firstRows = -1;
    while (*model->isLoadingArchive) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (firstRows < 0 && !model->messages->empty()) {
            window.repaint();
            firstRows = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            std::printf("first rows                 %9.1f ms   rows %9zu   longest stall %4lld ms\n", firstRows,
                model->messages->size(), static_cast<long long>(stalls.takeLongest()));
        }
    }
    window.repaint();
    std::printf("whole list                 %9.1f ms   rows %9zu   longest stall %4lld ms\n",
        static_cast<double>(clock.nsecsElapsed()) / 1e6, model->messages->size(),
        static_cast<long long>(stalls.takeLongest()));
    while (!model->isAnalysisCurrent())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("analysis done              %9.1f ms                       longest stall %4lld ms\n",
        static_cast<double>(clock.nsecsElapsed()) / 1e6, static_cast<long long>(stalls.takeLongest()));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory                %9.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "archive") == 0)
        return openArchive();
    std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
    QElapsedTimer clock;
    clock.start();
    auto messages = generate(count);
    std::printf("generated %zu messages in %lld ms\n", count, static_cast<long long>(clock.restart()));

    QtScheduler scheduler;
    MessageListModel model(scheduler);
    QListView view;
    view.setUniformItemSizes(true);
    view.setItemDelegate(new MessageRowDelegate(&view));
    view.setModel(&model);
    view.resize(500, 800);
    view.show();
    FolderSidebar sidebar;
    StallMeter stalls;

    auto report = [&](const char* what, double ms) {
        QApplication::processEvents();
        std::printf("%-34s %9.1f ms   rows %9d   longest stall %4lld ms\n", what, ms, model.rowCount(),
            static_cast<long long>(stalls.takeLongest()));
    };
    report("first rows (all mail)", waitForRows(model, view, [&] { model.setMessages(messages); }));
    clock.restart();
    bool counted = false;
    runInBackground(
        scheduler, TaskPriority::userInitiated,
        [&messages](std::stop_token) { return messagelist::folderCounts(*messages); },
        [&](std::map<std::string, std::int64_t> counts) {
            sidebar.setCounts(counts);
            counted = true;
        });
    while (!counted)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    report("sidebar counts (in the background)", static_cast<double>(clock.elapsed()));
    report("search \"number 4242\"", waitForRows(model, view, [&] { model.setFilters("All Mail", "number 4242"); }));
    report("search \"PERSON 17 \" (case)", waitForRows(model, view, [&] { model.setFilters("All Mail", "PERSON 17 "); }));
    report("folder Sent (system alias)", waitForRows(model, view, [&] { model.setFilters("Sent", ""); }));
    report("folder:Receipts", waitForRows(model, view, [&] { model.setFilters("folder:Receipts", ""); }));
    report("back to all mail", waitForRows(model, view, [&] { model.setFilters("All Mail", ""); }));
    clock.restart();
    view.scrollToBottom();
    view.viewport()->repaint();
    report("scroll to the end and paint", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    return 0;
}
