#pragma once

#include "analysis/ArchiveBreakdown.h"

#include <QFrame>

#include <cstdint>
#include <span>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace velmora::ui {

// One breakdown card of the analysis window: a title and one drawn bar per
// row with its label, email count and storage. Choosing a row asks the window
// to narrow its filter to it.
class ArchiveBreakdownView : public QFrame {
    Q_OBJECT

public:
    // What a bar's length shows.
    enum class BarMeasure { count, bytes };

    ArchiveBreakdownView(const QString& title, ArchiveBreakdown breakdown, QWidget* parent = nullptr);

    ArchiveBreakdown breakdown() const { return breakdown_; }
    // Shows the rows, each bar scaled to `barScale` (a value of at least 1).
    void setRows(std::span<const ArchiveBreakdownRow> rows, BarMeasure measure, std::int64_t barScale);
    const std::vector<ArchiveBreakdownRow>& rows() const { return rows_; }
    // A line under the bars ("Other 3 domains: …"); empty hides it.
    void setFootnote(const QString& text);
    // A link under the bars (the unknown-domain review); empty hides it.
    void setLink(const QString& text);
    // The row buttons now shown, in row order.
    std::vector<QAbstractButton*> rowButtons() const;

signals:
    void rowChosen(const velmora::ArchiveBreakdownRow& row);
    void linkActivated();

private:
    ArchiveBreakdown breakdown_;
    std::vector<ArchiveBreakdownRow> rows_;
    // Bars are reused, never deleted, so a refresh caused by a click never
    // destroys the button that is still delivering it.
    std::vector<QAbstractButton*> bars_;
    QVBoxLayout* barLayout_;
    QLabel* emptyLabel_;
    QLabel* footnote_;
    QAbstractButton* link_;
};

// The bold title of a card of the analysis window; larger by pointDelta.
QLabel* cardTitle(const QString& text, QWidget* parent, int pointDelta = 0);

// The largest value of the measure among the rows, at least 1.
std::int64_t largestMeasure(std::span<const ArchiveBreakdownRow> rows, ArchiveBreakdownView::BarMeasure measure);

} // namespace velmora::ui
