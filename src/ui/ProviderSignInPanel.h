#pragma once

#include "app/AppModel.h"
#include "ui/ModelObserver.h"

#include <QGroupBox>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velmora::ui {

// How the source account signs in: its app password, or OAuth 2.0 with
// Google, Microsoft or another provider; for OAuth the client, the endpoints
// of another provider, and the sign-in itself (in the browser, or with a code
// entered elsewhere), with what it asks of the person while it runs.
class ProviderSignInPanel : public QGroupBox {
public:
    // `showPassword` is told whether the app-password field applies.
    ProviderSignInPanel(std::shared_ptr<AppModel> model, std::function<void(bool)> showPassword,
        QWidget* parent = nullptr);

private:
    void observeModel();
    void showAccount(const MailAccount& account);
    void showPrompt();
    // The chosen method and fields as the account's settings, saved when they differ.
    void applyEdits();

    std::shared_ptr<AppModel> model_;
    std::function<void(bool)> showPassword_;
    QComboBox* method_ = nullptr;
    QWidget* oauthFields_ = nullptr;
    QWidget* endpointFields_ = nullptr;
    QLineEdit* clientID_ = nullptr;
    QLineEdit* clientSecret_ = nullptr;
    QLineEdit* authorizationEndpoint_ = nullptr;
    QLineEdit* tokenEndpoint_ = nullptr;
    QLineEdit* deviceEndpoint_ = nullptr;
    QLineEdit* scope_ = nullptr;
    QPushButton* signIn_ = nullptr;
    QPushButton* signInWithCode_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* prompt_ = nullptr;
    ModelObserver observer_;
};

} // namespace velmora::ui
