/*
 * Small factories for widgets the screens share, each parented to the given widget so Qt deletes
 * it with its parent. A setter also leaves a line edit alone when its text already matches.
 */
#include "ui/Widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora::ui {

QPushButton* commandButton(const QString& text, const char* objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // An auto-default button would become a dialog's default when focused; these never do.
    button->setAutoDefault(false);
    return button;
}

QLabel* selectableLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* noteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Placeholder colour makes notes dimmer than ordinary labels.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void setTextIfChanged(QLineEdit* edit, const std::string& text)
{
    // Comparing first avoids setText resetting the cursor and undo history when nothing changed.
    if (edit->text() != qs(text))
        edit->setText(qs(text));
}

} // namespace velmora::ui
