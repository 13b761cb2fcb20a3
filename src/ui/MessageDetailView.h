#pragma once

// Qt first: moc reads libstdc++'s <compare> wrongly when it comes before any Qt header.
#include <QWidget>

#include "app/AppModel.h"
#include "app/MessageReading.h"
#include "ui/ModelObserver.h"
#include "model/ArchivedMessage.h"
#include "platform/FolderChooser.h"

#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace velmora::ui {

// The open message: subject, sender, date, readable text and attachments,
// read from its .eml file in the background.
class MessageDetailView : public QWidget {
    Q_OBJECT

public:
    MessageDetailView(std::shared_ptr<AppModel> model, std::shared_ptr<platform::FolderChooser> chooser,
        QWidget* parent = nullptr);
    ~MessageDetailView() override;

    // Shows the message (reading its file below the archive's root), or
    // "Select a message" for none.
    void showMessage(const std::optional<ArchivedMessage>& message, const platform::Path& root = {});
    const MessageReading& reading() const { return reading_; }
    // Asks for a folder, and has the controller save every attachment into it.
    void saveAttachments();

private:
    void showReading(MessageReading reading);

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<platform::FolderChooser> chooser_;
    std::uint64_t generation_ = 0;
    MessageReading reading_;

    QStackedWidget* pages_;
    QLabel* subject_;
    QLabel* sender_;
    QLabel* date_;
    QStackedWidget* body_;
    QPlainTextEdit* text_;
    QWidget* attachmentsSection_;
    QLabel* attachmentsTitle_;
    QListWidget* attachmentList_;
    QPushButton* saveButton_;
    QLabel* status_;

    // Last, so that subscriptions end before anything they touch goes.
    ModelObserver observer_;
};

} // namespace velmora::ui
