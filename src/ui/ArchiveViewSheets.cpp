#include "ui/ArchiveView.h"

namespace velmora::ui {

void ArchiveView::showAccounts() {}
void ArchiveView::showDashboard() {}
void ArchiveView::showAbout() {}
void ArchiveView::showAnalysis() {}

} // namespace velmora::ui
