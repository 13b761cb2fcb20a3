/*
 * Shows one archived message on a two-page stack: an empty "Select a message" state, or the
 * headers with a body and an attachments section. showMessage fills the headers at once and reads
 * the .eml file on the model's scheduler, and a generation counter lets only the newest read reach
 * showReading. saveAttachments passes reading_ to the model, and the status label shows the
 * model's report on the save.
 */
#include "ui/MessageDetailView.h"

#include "ui/EmptyState.h"
#include "ui/Widgets.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora::ui {

namespace {

QString readableDate(const Date& date)
{
    return QLocale().toString(qtDateTime(date), QLocale::LongFormat);
}

} // namespace

MessageDetailView::MessageDetailView(
    std::shared_ptr<AppModel> model, std::shared_ptr<platform::FolderChooser> chooser, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), chooser_(std::move(chooser))
{
    pages_ = new QStackedWidget(this);
    auto* none = new EmptyState(pages_);
    // Page 0 is this empty state; showMessage switches pages by index, so the order of the
    // addWidget calls matters.
    none->setTexts("Select a message", "");
    pages_->addWidget(none);

    auto* message = new QWidget(pages_);
    subject_ = selectableLabel("subject", message);
    auto font = subject_->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    subject_->setFont(font);
    sender_ = selectableLabel("sender", message);
    date_ = selectableLabel("date", message);

    body_ = new QStackedWidget(message);
    text_ = new QPlainTextEdit(body_);
    text_->setObjectName("bodyText");
    text_->setReadOnly(true);
    body_->addWidget(text_);
    // Body page 1, which showReading shows when the read text is empty.
    auto* noBody = new EmptyState(body_);
    noBody->setObjectName("noBody");
    noBody->setTexts("No readable message body", "This message may contain attachments only.");
    body_->addWidget(noBody);

    attachmentsSection_ = new QWidget(message);
    attachmentsTitle_ = selectableLabel("attachmentsTitle", attachmentsSection_);
    attachmentList_ = new QListWidget(attachmentsSection_);
    attachmentList_->setObjectName("attachments");
    attachmentList_->setMaximumHeight(120);
    saveButton_ = new QPushButton("Save attachments…", attachmentsSection_);
    saveButton_->setObjectName("saveAttachments");
    connect(saveButton_, &QPushButton::clicked, this, &MessageDetailView::saveAttachments);
    status_ = selectableLabel("attachmentStatus", attachmentsSection_);
    auto* attachmentsLayout = new QVBoxLayout(attachmentsSection_);
    attachmentsLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : {static_cast<QWidget*>(attachmentsTitle_), static_cast<QWidget*>(attachmentList_),
             static_cast<QWidget*>(saveButton_), static_cast<QWidget*>(status_)})
        attachmentsLayout->addWidget(widget);

    auto* layout = new QVBoxLayout(message);
    layout->addWidget(subject_);
    layout->addWidget(sender_);
    layout->addWidget(date_);
    layout->addWidget(body_, 1);
    layout->addWidget(attachmentsSection_);
    pages_->addWidget(message);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pages_);

    // Only outcomes of attachment saves are shown here, so results of other operations leave the
    // status untouched.
    observer_.observe(model_->lastOutcome, [this](const std::optional<OperationOutcome>& outcome) {
        if (outcome && outcome->operation == Operation::attachmentSave)
            status_->setText(QString::fromStdString(outcome->text));
    });
}

MessageDetailView::~MessageDetailView() = default;

void MessageDetailView::showMessage(const std::optional<ArchivedMessage>& message, const platform::Path& root)
{
    // Each call bumps the generation, so a slower read started for an earlier message is dropped
    // when it finishes; e.g. message A reads as generation 4 and then B as 5, and if A finishes
    // after B, 4 ≠ 5 and A is ignored.
    auto generation = ++generation_;
    // Cleared first, so saveAttachments cannot save the previous message's attachments while the
    // new one loads or after the selection is cleared.
    reading_ = {};
    if (!message) {
        pages_->setCurrentIndex(0);
        return;
    }
    subject_->setText(QString::fromStdString(message->subject));
    sender_->setText(QString::fromStdString(message->sender));
    date_->setText(readableDate(message->date));
    status_->clear();
    // An empty reading blanks the previous body and hides the attachments until the background
    // read returns; meanwhile the body shows the no-body page.
    showReading({});
    pages_->setCurrentIndex(1);
    // A message of a hundred megabytes must not hold up the window.
    runInBackground(
        model_->scheduler(), TaskPriority::userInitiated, [message = *message, root](std::stop_token) {
            return readArchivedMessage(root, message);
        },
        [self = QPointer(this), generation](MessageReading reading) {
            // The QPointer becomes null if the view is destroyed first, so a late result is
            // dropped instead of touching a deleted widget.
            if (self && generation == self->generation_)
                self->showReading(std::move(reading));
        });
}

void MessageDetailView::showReading(MessageReading reading)
{
    reading_ = std::move(reading);
    text_->setPlainText(QString::fromStdString(reading_.text));
    body_->setCurrentIndex(reading_.text.empty() ? 1 : 0);
    attachmentList_->clear();
    for (const auto& attachment : reading_.attachments)
        attachmentList_->addItem(QString::fromStdString(attachment.filename));
    attachmentsTitle_->setText(QString("Attachments (%1)").arg(reading_.attachments.size()));
    attachmentsSection_->setVisible(!reading_.attachments.empty());
}

void MessageDetailView::saveAttachments()
{
    // Returns quietly when there is no folder chooser or the current reading has no attachments.
    if (!chooser_ || reading_.attachments.empty())
        return;
    auto folder = chooser_->chooseFolder("Choose a folder for attachments", "", "Save Attachments");
    // A cancelled choice returns no folder and saves nothing.
    if (!folder)
        return;
    model_->saveAttachments(reading_.attachments, *folder);
}

} // namespace velmora::ui
