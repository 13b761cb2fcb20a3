#pragma once

#include <QDateTime>
#include <QString>

#include "model/Date.h"

#include <string>

class QLabel;
class QPushButton;
class QWidget;

// Small widget makers the screens share.
class QLineEdit;

namespace velmora::ui {

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

inline QDateTime qtDateTime(const Date& date)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date.secondsSince1970()));
}

// A push button that Return in a sheet's field does not press.
QPushButton* commandButton(const QString& text, const char* objectName, QWidget* parent);
// A wrapped, selectable label for figures and status texts.
QLabel* selectableLabel(const char* objectName, QWidget* parent);
// A wrapped hint in the quieter placeholder colour.
QLabel* noteLabel(const QString& text, QWidget* parent);
// Sets a field's text unless it holds it already: rewriting an unchanged
// field would move the cursor of someone typing.
void setTextIfChanged(QLineEdit* edit, const std::string& text);

} // namespace velmora::ui
