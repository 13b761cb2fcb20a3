#pragma once

#include "analysis/AnalysisPages.h"

#include <QFrame>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace velmora::ui {

// One email as a paged list of the analysis window shows it.
struct AnalysisEmailRow {
    QString subject;
    QString details; // sender, date, size, copies
    QString reasons; // why it is suggested; empty for none
    bool marked = false;
    bool markable = true; // false for an email with a protected copy
};

// A titled, paged list of emails with a mark box per row and, for the
// suggested candidates, a button that keeps the email.
class AnalysisEmailListView : public QFrame {
    Q_OBJECT

public:
    AnalysisEmailListView(const QString& title, bool offersKeep, QWidget* parent = nullptr);

    void setRows(const std::vector<AnalysisEmailRow>& rows, const PageWindow& window, std::size_t total);
    // Marking, keeping and paging are off while the archive is busy.
    void setActionsEnabled(bool enabled);
    // Puts a control (such as a select-all box) beside the title.
    void addHeaderWidget(QWidget* widget);

signals:
    void pageStepRequested(int step);
    void markToggled(int row, bool marked);
    void keepRequested(int row);

private:
    struct RowWidgets {
        QWidget* row;
        QCheckBox* mark;
        QLabel* subject;
        QLabel* details;
        QLabel* reasons;
        QPushButton* keep;
    };
    RowWidgets makeRow(int position);
    void updateButtons();

    bool offersKeep_;
    bool actionsEnabled_ = true;
    PageWindow window_;
    std::vector<AnalysisEmailRow> shown_;
    // Row widgets are reused, never deleted, so a refresh caused by a click
    // never destroys the box that is still delivering it.
    std::vector<RowWidgets> rows_;
    QHBoxLayout* header_;
    QVBoxLayout* rowLayout_;
    QLabel* emptyLabel_;
    QLabel* pageLabel_;
    QPushButton* previous_;
    QPushButton* next_;
};

} // namespace velmora::ui
