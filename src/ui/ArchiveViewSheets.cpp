#include "ui/AboutView.h"
#include "ui/AccountsView.h"
#include "ui/ArchiveOverviewView.h"
#include "ui/ArchiveView.h"
#include "ui/DashboardView.h"

namespace velmora::ui {

namespace {

// A sheet over the main window that goes away when closed; the window stays usable.
template <typename Sheet>
Sheet* openSheet(Sheet* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace

void ArchiveView::showAccounts()
{
    auto* sheet = openSheet(new AccountsView(model_, this));
    if (needsSetup())
        sheet->focusMissingField();
}

void ArchiveView::showDashboard()
{
    auto* dashboard = openSheet(new DashboardView(model_, this));
    connect(dashboard, &DashboardView::analysisRequested, this, [this, dashboard] {
        dashboard->close();
        showAnalysis();
    });
}

void ArchiveView::showAbout()
{
    openSheet(new AboutView(this));
}

// One analysis window at a time: asking again brings it to the front.
void ArchiveView::showAnalysis()
{
    if (!analysisWindow_) {
        analysisWindow_ = new ArchiveOverviewView(model_, this);
        analysisWindow_->setWindowFlag(Qt::Window);
        analysisWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    analysisWindow_->show();
    analysisWindow_->raise();
    analysisWindow_->activateWindow();
}

} // namespace velmora::ui
