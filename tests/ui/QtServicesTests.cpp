// Qt first: moc reads libstdc++'s <compare> wrongly when it comes before any Qt header.
#include <QtTest>

#include "ui/QtFolderChooser.h"
#include "ui/QtScheduler.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <thread>

using namespace velmora;
using namespace velmora::ui;
using namespace std::chrono_literals;

// Tests for the Qt scheduler and folder chooser, run on real threads and real timers.
class QtServicesTests : public QObject {
    Q_OBJECT

private slots:
    void postedAndBackgroundWorkRunWhereTheyShould();
    void delayedWorkWaitsAndCancelledWorkNeverRuns();
    void closingTheSchedulerStopsAndWaitsForBackgroundWork();
    void chooserShowsTheTitleMessageAndButtonAndReturnsNothingWhenCancelled();
};

void QtServicesTests::postedAndBackgroundWorkRunWhereTheyShould()
{
    QtScheduler scheduler;
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> ranInBackground = false;
    bool ranOnMain = false;
    // The work runs off the main thread and its result goes to the completion on the main thread.
    // QTRY_VERIFY spins the event loop so the posted completion can run.
    runInBackground(
        scheduler, TaskPriority::utility,
        [&](std::stop_token) {
            // Atomic, because the worker thread writes it while the main thread reads it.
            ranInBackground = std::this_thread::get_id() != mainThread;
            return 42;
        },
        [&](int value) { ranOnMain = value == 42 && std::this_thread::get_id() == mainThread; });
    QTRY_VERIFY(ranOnMain);
    QVERIFY(ranInBackground);

    std::atomic<bool> sawStop = false;
    auto handle = scheduler.runInBackground(TaskPriority::userInitiated, [&](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(1ms);
        sawStop = true;
    });
    // cancel requests a stop on the task's token. The loop polls it, so the task ends soon after.
    handle.cancel();
    QTRY_VERIFY(sawStop);
}

void QtServicesTests::delayedWorkWaitsAndCancelledWorkNeverRuns()
{
    QtScheduler scheduler;
    auto start = scheduler.now();
    Scheduler::Duration firedAt {};
    bool cancelledRan = false;
    // The 50 ms timer must not fire early, measured on the scheduler's own clock.
    scheduler.runAfter(50ms, [&] { firedAt = scheduler.now(); });
    // Cancelled before its 10 ms elapse. The 30 ms wait below runs past when it would have been
    // due.
    scheduler.runAfter(10ms, [&] { cancelledRan = true; }).cancel();
    QTRY_VERIFY(firedAt != Scheduler::Duration {});
    QVERIFY(firedAt - start >= 50ms);
    QTest::qWait(30);
    QVERIFY(!cancelledRan);
}

void QtServicesTests::closingTheSchedulerStopsAndWaitsForBackgroundWork()
{
    std::atomic<bool> finished = false;
    {
        QtScheduler scheduler;
        std::atomic<bool> started = false;
        scheduler.runInBackground(TaskPriority::utility, [&](std::stop_token stop) {
            started = true;
            while (!stop.stop_requested())
                std::this_thread::sleep_for(1ms);
            finished = true;
        });
        // Leaving the scope destroys the scheduler. finished being true just after shows that the
        // destructor requested a stop and waited for the task to end.
        QTRY_VERIFY(started);
    }
    QVERIFY(finished);
}

void QtServicesTests::chooserShowsTheTitleMessageAndButtonAndReturnsNothingWhenCancelled()
{
    QtFolderChooser chooser;
    QString title, button;
    bool messageShown = false;
    // The modal dialog blocks inside chooseFolder. A zero-delay timer therefore runs within the
    // dialog's own event loop, reads it and rejects it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        button = dialog->labelText(QFileDialog::Accept);
        for (auto* label : dialog->findChildren<QLabel*>())
            messageShown = messageShown || label->text() == "Pick the drive";
        dialog->reject();
    });
    auto chosen = chooser.chooseFolder("Choose a folder for attachments", "Pick the drive", "Save Attachments");
    // Rejecting the dialog yields no folder.
    QVERIFY(!chosen);
    QCOMPARE(title, QString("Choose a folder for attachments"));
    QCOMPARE(button, QString("Save Attachments"));
    QVERIFY(messageShown);
}

QTEST_MAIN(QtServicesTests)
#include "QtServicesTests.moc"
