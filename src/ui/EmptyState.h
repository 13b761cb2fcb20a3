#pragma once

#include <QWidget>

class QLabel;

namespace velmora::ui {

// A centred title with a line of explanation, for empty and waiting states.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    explicit EmptyState(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& description);
    QString title() const;
    QString description() const;

private:
    QLabel* title_;
    QLabel* description_;
};

} // namespace velmora::ui
