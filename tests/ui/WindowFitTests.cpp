// Every window on a laptop screen: nothing visible lies outside its window
// and nothing needs a horizontal scroll bar, at 1366×768 and 1280×720. Run
// again at scale 2 (QT_SCALE_FACTOR), it keeps the screenshots only.
#include <QtTest>

#include "UiFixture.h"

#include "ui/AboutView.h"
#include "ui/AccountsView.h"
#include "ui/ArchiveOverviewView.h"
#include "ui/ArchiveView.h"
#include "ui/DashboardView.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

using namespace velmora;
using namespace velmora::ui;
using velmora::testing::UiFixture;

namespace {

// The visible children of a window that do not fit inside it, named.
QStringList outside(QWidget& window)
{
    QStringList names;
    const QRect bounds = window.rect();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow() || widget->window() != &window)
            continue;
        // Widgets inside a scroll area may lie beyond its viewport: that is what it scrolls.
        bool scrolled = false;
        for (QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(up))
                scrolled = true;
        if (scrolled)
            continue;
        const QRect placed(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        if (!bounds.contains(placed))
            names << widget->metaObject()->className() + QString(" ") + widget->objectName();
    }
    return names;
}

QStringList horizontallyScrolled(QWidget& window)
{
    QStringList names;
    for (auto* area : window.findChildren<QAbstractScrollArea*>())
        if (area->window() == &window && area->isVisible() && area->horizontalScrollBar()->maximum() > 0)
            names << area->metaObject()->className() + QString(" ") + area->objectName();
    return names;
}

} // namespace

class WindowFitTests : public QObject {
    Q_OBJECT

private slots:
    void everyWindowFitsALaptopScreen_data();
    void everyWindowFitsALaptopScreen();
};

void WindowFitTests::everyWindowFitsALaptopScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1280x720") << QSize(1280, 720);
}

void WindowFitTests::everyWindowFitsALaptopScreen()
{
    QFETCH(QSize, screen);
    const bool scaled = qEnvironmentVariable("QT_SCALE_FACTOR", "1") != "1";
    UiFixture fixture;
    auto model = fixture.start();
    std::vector<std::string> raws;
    for (int i = 0; i < 30; ++i)
        raws.push_back(UiFixture::rawMessage("Sender " + std::to_string(i) + " <s@d" + std::to_string(i) + ".example>",
            "A rather long subject line that goes on for a while, number " + std::to_string(i),
            std::to_string(1 + i % 28) + " Aug " + std::to_string(2015 + i % 10) + " 09:00:00 +0000"));
    fixture.importMessages(raws);
    ArchiveView main(model, fixture.chooser);
    main.show();
    fixture.runUntilIdle();

    // The free area of a laptop screen: a panel and the title bar take some.
    const QSize available = screen - QSize(40, 60);
    std::vector<std::pair<QString, QWidget*>> windows {{"main-window", &main}};
    main.showAccounts();
    windows.emplace_back("accounts", main.findChild<AccountsView*>());
    main.showDashboard();
    windows.emplace_back("dashboard", main.findChild<DashboardView*>());
    main.showAbout();
    windows.emplace_back("about", main.findChild<AboutView*>());
    main.showAnalysis();
    fixture.runUntilIdle();
    windows.emplace_back("analysis", main.findChild<ArchiveOverviewView*>());

    for (auto& [name, window] : windows) {
        QVERIFY2(window, qPrintable(name));
        // The big windows take the screen's free area, as they do on one (this
        // test's screen is smaller); the sheets keep their size within it.
        const bool big = window == &main || name == "analysis";
        window->resize(big ? available : window->size().boundedTo(available));
        window->show();
        QApplication::processEvents();
        const QString shot = name + "-" + QString::number(screen.width()) + "x" + QString::number(screen.height())
            + (scaled ? "-scale2" : "");
        velmora::testing::screenshot(*window, shot);
        if (scaled)
            continue;
        QVERIFY2(window->width() <= available.width() && window->height() <= available.height(),
            qPrintable(name + " is larger than the screen"));
        QVERIFY2(outside(*window).isEmpty(), qPrintable(name + ": " + outside(*window).join(", ")));
        QVERIFY2(horizontallyScrolled(*window).isEmpty(),
            qPrintable(name + " scrolls sideways: " + horizontallyScrolled(*window).join(", ")));
    }
}

QTEST_MAIN(WindowFitTests)
#include "WindowFitTests.moc"
