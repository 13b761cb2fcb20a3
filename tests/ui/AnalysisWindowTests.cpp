/*
 * Qt Test cases that drive ArchiveOverviewView over one fixed archive of 27 imported messages.
 * Each test builds a fresh AnalysisWindow, which starts a UiFixture, imports the archive, shows
 * the view and lets background work finish. Tests find widgets by object name, click them, and
 * check labels, filters, marked and protected messages, and the model's message count.
 * Confirmation prompts go to a handler that a test installs and cleanup() removes, so no prompt
 * reaches a real dialog.
 */
#include "UiFixture.h"

#include "analysis/FileSizeFormat.h"
#include "ui/AnalysisEmailListView.h"
#include "ui/ArchiveBreakdownView.h"
#include "ui/ArchiveOverviewView.h"
#include "ui/Confirmation.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace velmora;
using namespace velmora::ui;
using velmora::testing::UiFixture;
using velmora::testing::child;

namespace {

// Defaults the body to "Hello", so a message's size mainly follows its headers unless a body is
// given, as for the 300,000-byte report.
std::string message(const std::string& from, const std::string& subject, const std::string& date,
    const std::string& body = "Hello")
{
    return UiFixture::rawMessage(from, subject, date, body);
}

// 27 emails over 22 readable sender domains and one unreadable sender:
// alpha.example sends most, beta.example's report is by far the largest, and
// the rest send one each over eight years. Old mail and the no-reply sender
// make the suggested candidates.
std::vector<std::string> archive()
{
    // Seven fixed messages plus twenty from the loop make 27; alpha.example has four, beta.example
    // two, and the sender without an address has no domain.
    std::vector<std::string> raws {
        message("Alpha <no-reply@alpha.example>", "Alpha weekly", "1 Nov 2026 09:00:00 +0000"),
        message("Ann <ann@alpha.example>", "Alpha plans", "1 May 2025 09:00:00 +0000"),
        message("Ann <ann@alpha.example>", "Alpha review", "1 Mar 2021 09:00:00 +0000"),
        message("Ann <ann@alpha.example>", "Alpha kickoff", "1 Feb 2020 09:00:00 +0000"),
        message("Bea <bea@beta.example>", "Annual report", "1 Jun 2026 09:00:00 +0000", std::string(300'000, 'x')),
        message("Bea <bea@beta.example>", "Beta notes", "10 Jan 2024 09:00:00 +0000"),
        message("Undisclosed sender", "Who sent this", "7 Jul 2023 09:00:00 +0000"),
    };
    // Each i from 3 to 22 yields one domain d03 to d22, zero-padded so names sort in number order;
    // the year is 2019 + i % 8, e.g. i = 3 gives 3 Aug 2022 and i = 22 gives 22 Aug 2025.
    for (int i = 3; i <= 22; ++i) {
        auto number = (i < 10 ? "0" : "") + std::to_string(i);
        raws.push_back(message("Sender <s@d" + number + ".example>", "Note " + number,
            std::to_string(i) + " Aug " + std::to_string(2019 + i % 8) + " 09:00:00 +0000"));
    }
    return raws;
}

// The text of a label or a button.
QString text(QWidget& parent, const char* name)
{
    // Reads the "text" property, so the same helper serves labels and buttons.
    return child<QWidget>(parent, name)->property("text").toString();
}

// The window over the archive above, with every background step done.
struct AnalysisWindow {
    // The view is created after the import, and runUntilIdle lets analysis finish, so every test
    // starts from a fully computed window.
    AnalysisWindow()
    {
        fixture.start();
        fixture.importMessages(archive());
        view = std::make_unique<ArchiveOverviewView>(fixture.model);
        view->show();
        fixture.runUntilIdle();
    }

    AppModel& model() { return *fixture.model; }
    ArchiveBreakdownView& breakdown(const char* name) { return *child<ArchiveBreakdownView>(*view, name); }
    AnalysisEmailListView& list(const char* name) { return *child<AnalysisEmailListView>(*view, name); }
    void click(const char* name) { child<QAbstractButton>(*view, name)->click(); }
    // Clicks the domain row whose text matches; QFAIL returns from this function when none does,
    // so the test fails instead of clicking nothing.
    void chooseDomain(const QString& domain)
    {
        for (auto* row : breakdown("domainBreakdown").rowButtons())
            if (row->text() == domain)
                return row->click();
        QFAIL(qPrintable("no row for " + domain));
    }
    // findChildren also returns rows that are hidden, which are skipped, so the count is what the
    // current page shows, e.g. 7 on the second page of the largest emails.
    std::vector<QWidget*> visibleRows(const char* listName)
    {
        std::vector<QWidget*> rows;
        for (auto* row : list(listName).findChildren<QWidget*>("emailRow"))
            if (row->isVisible())
                rows.push_back(row);
        return rows;
    }
    const std::unordered_set<UUID>& marked() { return model().reviewState->markedForDeletion; }

    // The fixture is declared before the view, so the view is destroyed first while the model it
    // uses still exists.
    UiFixture fixture;
    std::unique_ptr<ArchiveOverviewView> view;
};

} // namespace

class AnalysisWindowTests : public QObject {
    Q_OBJECT

private slots:
    void showsTheCardsTopDomainsAndInsight();
    void choosingRowsAndLinksNarrowsTheFilter();
    void pagesThroughTheLargestEmails();
    void marksAndUnmarksThroughTheController();
    void candidatesCanBeMarkedAndKept();
    void pruneAsksAndDeletesOnlyWhenConfirmed();
    void gmailPruneGoesToTheGmailPathWhenChosen();
    // Resets the handler after each test because the handlers capture locals by reference that no
    // longer exist once the test returns.
    void cleanup() { setConfirmationHandler({}); }
};

void AnalysisWindowTests::showsTheCardsTopDomainsAndInsight()
{
    AnalysisWindow window;
    auto& view = *window.view;
    QCOMPARE(view.windowTitle(), "Understand your email archive");
    QVERIFY(!view.isPreparing());
    QCOMPARE(child<QLineEdit>(view, "domainSearch")->placeholderText(), "Search sender domains");

    // 27 imported messages, all matching with no filter; 22 sender domains, since the unknown
    // sender is counted apart.
    QCOMPARE(text(view, "matchingEmailsValue"), "27");
    QCOMPARE(text(view, "matchingEmailsDetail"), "of 27 unique emails");
    QCOMPARE(text(view, "senderDomainsValue"), "22");
    QCOMPARE(text(view, "emailStorageValue").toStdString(), formatFileSize(window.model().archiveStatistics->totalBytes));

    // Ranked by messages: alpha (4), beta (2), then the single senders by name.
    auto& domains = window.breakdown("domainBreakdown");
    auto rows = domains.rowButtons();
    // With 20 rows shown, alpha and beta come first, d03 to d20 fill rows 2 to 19, and d21 and d22
    // make up the "Other 2 domains" footnote.
    QCOMPARE(rows.size(), std::size_t(20));
    QCOMPARE(rows[0]->text(), "alpha.example");
    QCOMPARE(rows[1]->text(), "beta.example");
    QCOMPARE(rows[2]->text(), "d03.example");
    QCOMPARE(rows[19]->text(), "d20.example");
    auto other = text(domains, "breakdownFootnote");
    QVERIFY2(other.startsWith("Other 2 domains: 2 emails · ") && other.endsWith(". Search domains above to find them."),
        qPrintable(other));
    QCOMPARE(text(domains, "breakdownLink"), "Unknown domain: 1 emails — review separately");

    // 4 of 27 messages is 14.81%, shown as 14.8%; the 300,000-byte body makes beta.example the
    // largest by storage.
    auto insight = text(view, "insightLine");
    QVERIFY2(insight.startsWith("alpha.example accounts for 14.8% of matching emails. beta.example uses the most "
                                "storage ("),
        qPrintable(insight));

    view.resize(1200, 1500);
    velmora::testing::screenshot(view, "analysis-window");

    // Ranked by storage, the large report puts beta first.
    view.setRanking(ArchiveAnalysisRanking::storage);
    QCOMPARE(domains.rowButtons()[0]->text(), "beta.example");
}

void AnalysisWindowTests::choosingRowsAndLinksNarrowsTheFilter()
{
    AnalysisWindow window;
    auto& view = *window.view;
    window.chooseDomain("alpha.example");
    QCOMPARE(view.filters().domain, std::optional<std::string>("alpha.example"));
    QCOMPARE(text(view, "matchingEmailsValue"), "4");
    QCOMPARE(text(view, "domainChip"), "Domain: alpha.example");

    // A year row narrows further and keeps the domain.
    window.breakdown("yearBreakdown").rowButtons()[0]->click();
    QCOMPARE(view.filters().year, std::optional<int>(2026));
    QCOMPARE(text(view, "matchingEmailsValue"), "1");

    window.click("resetFilters");
    QCOMPARE(view.filters(), ArchiveAnalysisFilter {});
    // The footnote link filters to the one message without a readable sender domain.
    child<QAbstractButton>(window.breakdown("domainBreakdown"), "breakdownLink")->click();
    QCOMPARE(view.filters().domain, std::optional<std::string>("Unknown domain"));
    QCOMPARE(text(view, "matchingEmailsValue"), "1");
}

void AnalysisWindowTests::pagesThroughTheLargestEmails()
{
    AnalysisWindow window;
    auto& largest = window.list("largestEmails");
    // 27 messages at 20 per page make two pages: 20 rows on page 1 and 7 on page 2, with the
    // 300,000-byte report first.
    QCOMPARE(text(largest, "pageLabel"), "Page 1 of 2 · 27 emails");
    auto rows = window.visibleRows("largestEmails");
    QCOMPARE(rows.size(), std::size_t(20));
    QCOMPARE(text(*rows[0], "rowSubject"), "Annual report");
    QVERIFY(!child<QPushButton>(largest, "previousPage")->isEnabled());

    child<QPushButton>(largest, "nextPage")->click();
    QCOMPARE(text(largest, "pageLabel"), "Page 2 of 2 · 27 emails");
    QCOMPARE(window.visibleRows("largestEmails").size(), std::size_t(7));
    QVERIFY(!child<QPushButton>(largest, "nextPage")->isEnabled());

    // A new filter starts again at the first page.
    window.chooseDomain("beta.example");
    QCOMPARE(text(largest, "pageLabel"), "Page 1 of 1 · 2 emails");
}

void AnalysisWindowTests::marksAndUnmarksThroughTheController()
{
    AnalysisWindow window;
    auto& view = *window.view;
    // With nothing marked, unmarking is disabled.
    QVERIFY(!child<QPushButton>(view, "unmarkMatching")->isEnabled());
    window.chooseDomain("alpha.example");
    window.click("markMatching");
    QCOMPARE(window.marked().size(), std::size_t(4));
    QVERIFY(child<QPushButton>(view, "pruneMarked")->isEnabled());

    // Marks under another filter are reported and kept.
    window.click("resetFilters");
    window.chooseDomain("beta.example");
    // The four alpha marks lie outside the beta filter, and with none of them under this filter,
    // pruning is disabled.
    QCOMPARE(text(view, "marksOutsideSelection"),
        "4 marked copies are outside these filters and will be kept. Reset filters to review all marks.");
    QVERIFY(!child<QPushButton>(view, "pruneMarked")->isEnabled());

    // One row of the largest emails marks its email; unmarking matching clears it.
    child<QCheckBox>(*window.visibleRows("largestEmails")[0], "rowMark")->click();
    // The first of the largest rows under beta.example is the report, giving 4 + 1 = 5 marks;
    // unmarking after a reset clears all five, both in memory and in the stored review state.
    QCOMPARE(window.marked().size(), std::size_t(5));
    window.click("resetFilters");
    window.click("unmarkMatching");
    QVERIFY(window.marked().empty());
    QVERIFY(window.model().reviewStore().load().markedForDeletion.empty());
}

void AnalysisWindowTests::candidatesCanBeMarkedAndKept()
{
    AnalysisWindow window;
    auto& candidates = window.list("suggestedCandidates");
    auto rows = window.visibleRows("suggestedCandidates");
    QVERIFY(!rows.empty());
    // Newest first: the no-reply newsletter is bulk mail.
    QCOMPARE(text(*rows[0], "rowSubject"), "Alpha weekly");
    QCOMPARE(text(*rows[0], "rowReasons"), "Looks like automated or bulk mail");

    auto* selectPage = child<QCheckBox>(candidates, "selectPageCandidates");
    // Selecting the page marks every visible candidate, and unmarking one row also clears the page
    // checkbox.
    selectPage->click();
    QCOMPARE(window.marked().size(), rows.size());
    QVERIFY(selectPage->isChecked());
    child<QCheckBox>(*rows[0], "rowMark")->click();
    QCOMPARE(window.marked().size(), rows.size() - 1);
    QVERIFY(!selectPage->isChecked());

    const auto total = text(candidates, "pageLabel");
    // Keeping a message protects it and takes it off the candidates, so the page label changes and
    // "Alpha weekly" is no longer first.
    child<QPushButton>(*rows[0], "rowKeep")->click();
    window.fixture.runUntilIdle();
    QCOMPARE(window.model().reviewState->protectedMessages.size(), std::size_t(1));
    QVERIFY(text(candidates, "pageLabel") != total);
    QVERIFY(text(*window.visibleRows("suggestedCandidates")[0], "rowSubject") != "Alpha weekly");
}

void AnalysisWindowTests::pruneAsksAndDeletesOnlyWhenConfirmed()
{
    AnalysisWindow window;
    auto& view = *window.view;
    window.chooseDomain("alpha.example");
    window.click("markMatching");
    QVERIFY(child<QCheckBox>(view, "pruneFromGmail")->isHidden()); // not a Gmail account

    std::vector<ConfirmationRequest> asked;
    // The first pass declines and keeps all 27 messages; the second confirms and leaves 27 - 4 =
    // 23.
    for (bool answer : {false, true}) {
        setConfirmationHandler([&](const ConfirmationRequest& request) {
            asked.push_back(request);
            return answer;
        });
        window.click("pruneMarked");
        window.fixture.runUntilIdle();
        QCOMPARE(window.model().messages->size(), std::size_t(answer ? 23 : 27));
    }
    QCOMPARE(asked.size(), std::size_t(2));
    QCOMPARE(asked[0].title, std::string("Move 4 emails to the Bin?"));
    QVERIFY(asked[0].destructive);
    QVERIFY(asked[0].text.starts_with("An existing snapshot is kept unchanged, or one is created if none exists."));
    // section(';', 0, 1) keeps the first two fields with the separator between them, so only that
    // part of the activity text is compared.
    QCOMPARE(text(view, "lastActivity").section(';', 0, 1),
        "4 messages moved to the Bin; a new snapshot was saved");
    QCOMPARE(text(view, "matchingEmailsValue"), "0");
    window.click("resetFilters");
    QCOMPARE(text(view, "matchingEmailsValue"), "23");
}

void AnalysisWindowTests::gmailPruneGoesToTheGmailPathWhenChosen()
{
    AnalysisWindow window;
    auto account = *window.model().sourceAccount;
    // Pointing the source account at the Gmail host is what shows the Gmail checkbox;
    // beta.example's two marks give the title's count.
    account.server = AppModel::gmailHost;
    window.model().updateSourceAccount(account);
    window.fixture.runUntilIdle();
    window.chooseDomain("beta.example");
    window.click("markMatching");
    auto* fromGmail = child<QCheckBox>(*window.view, "pruneFromGmail");
    QVERIFY(!fromGmail->isHidden());
    fromGmail->click();

    std::string title;
    setConfirmationHandler([&](const ConfirmationRequest& request) {
        title = request.title;
        return true;
    });
    window.click("pruneMarked");
    window.fixture.runUntilIdle();
    QCOMPARE(title, std::string("Move 2 emails to Gmail’s Bin?"));
    // No app password is stored, so the controller's Gmail prune stops before
    // touching anything.
    QVERIFY2(text(*window.view, "lastActivity").startsWith("Gmail pruning stopped: Save the Gmail app password"),
        qPrintable(text(*window.view, "lastActivity")));
    // All 27 messages remain because the Gmail prune stopped before deleting anything.
    QCOMPARE(window.model().messages->size(), std::size_t(27));
}

QTEST_MAIN(AnalysisWindowTests)
#include "AnalysisWindowTests.moc"
