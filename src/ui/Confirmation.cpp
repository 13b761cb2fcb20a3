/*
 * Asks a yes-or-no question, either through the handler installed by setConfirmationHandler or,
 * when that handler is empty, through a modal message box whose confirm button gets a destructive
 * role for destructive requests.
 */
#include "ui/Confirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace velmora::ui {

namespace {

ConfirmationHandler& handler()
{
    static ConfirmationHandler installed;
    return installed;
}

} // namespace

bool confirm(QWidget* parent, const ConfirmationRequest& request)
{
    if (handler())
        return handler()(request);
    const QString title = QString::fromStdString(request.title);
    QMessageBox box(request.destructive ? QMessageBox::Warning : QMessageBox::Question, title, title,
        QMessageBox::NoButton, parent);
    box.setInformativeText(QString::fromStdString(request.text));
    auto* yes = box.addButton(QString::fromStdString(request.confirmLabel),
        request.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    // Cancel, Escape or closing the box all leave some other button or none as clickedButton, so
    // anything but the confirm button counts as no.
    return box.clickedButton() == yes;
}

void setConfirmationHandler(ConfirmationHandler handler)
{
    velmora::ui::handler() = std::move(handler);
}

} // namespace velmora::ui
