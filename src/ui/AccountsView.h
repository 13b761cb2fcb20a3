#pragma once

#include "app/AppModel.h"
#include "ui/ModelObserver.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace velmora::ui {

// The accounts sheet: the source account, its app password, the connection
// commands, the account list and the archive location.
class AccountsView : public QDialog {
    Q_OBJECT

public:
    explicit AccountsView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    // Puts the cursor in what a sync still needs: the address, else the app password.
    void focusMissingField();

private:
    QWidget* sourceAccountPanel();
    QWidget* passwordPanel();
    QWidget* connectionPanel();
    QWidget* destinationPanel();
    QWidget* accountListPanel();
    QWidget* archiveLocationPanel();
    QWidget* providerHelpPanel();
    void observeModel();

    void showAccount(const MailAccount& account);
    void showMailboxes();
    void chooseMailbox(QListWidgetItem* item);
    void showAccounts();
    // Hands the form's values to the controller and saves them when they differ.
    void applyAccountEdits();
    void savePassword();
    void togglePasswordVisibility();
    void selectAccountAt(int row);

    std::shared_ptr<AppModel> model_;
    QLineEdit* name_ = nullptr;
    QLineEdit* emailAddress_ = nullptr;
    QLineEdit* server_ = nullptr;
    QSpinBox* port_ = nullptr;
    QSpinBox* dailyLimit_ = nullptr; // megabytes a day; 0: no limit
    QCheckBox* usesSSL_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* passwordVisibility_ = nullptr;
    QLabel* credentialStatus_ = nullptr;
    QLabel* passwordError_ = nullptr;
    QLabel* connectionStatus_ = nullptr;
    QLabel* lastActivity_ = nullptr;
    QListWidget* mailboxes_ = nullptr;
    QLabel* destination_ = nullptr;
    QListWidget* accounts_ = nullptr;
    QLabel* archiveLocation_ = nullptr;
    QWidget* providerHelp_ = nullptr;
    ModelObserver observer_;
};

} // namespace velmora::ui
