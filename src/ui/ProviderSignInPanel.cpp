/*
 * Builds the sign-in group for the source account and keeps it in two-way step with the AppModel.
 * Observers registered in observeModel fill the widgets from the model: showAccount for the
 * account, showPrompt for a running sign-in. Each change of method and each finished field edit
 * goes back through applyEdits. applyEdits rebuilds the account's OAuth settings and saves them
 * when they differ; otherwise it redraws the account. The sign-in buttons apply pending edits
 * first, so a value still being typed is used.
 */
#include "ui/ProviderSignInPanel.h"

#include "oauth/OAuthProvider.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::ui {

namespace {

QLineEdit* oauthField(const char* objectName, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    return edit;
}

std::string fieldText(const QLineEdit* edit)
{
    // Trimmed text is what gets saved and compared, so surrounding spaces never count as a change.
    return edit->text().trimmed().toStdString();
}

} // namespace

ProviderSignInPanel::ProviderSignInPanel(
    std::shared_ptr<AppModel> model, std::function<void(bool)> showPassword, QWidget* parent)
    : QGroupBox(tr("Sign-in"), parent)
    , model_(std::move(model))
    , showPassword_(std::move(showPassword))
{
    setObjectName("signInPanel");
    auto* layout = new QVBoxLayout(this);
    method_ = new QComboBox(this);
    method_->setObjectName("signInMethod");
    // An empty item value stands for the app password; applyEdits then removes the OAuth settings.
    method_->addItem(tr("App password"), QString());
    for (const std::string& key : oauthProviderKeys())
        method_->addItem(key == "generic" ? tr("Another provider (OAuth 2.0)") : qs(oauthProviderName(key)), qs(key));
    auto* methodRow = new QFormLayout;
    methodRow->addRow(tr("Sign in with"), method_);
    layout->addLayout(methodRow);

    oauthFields_ = new QWidget(this);
    auto* oauth = new QVBoxLayout(oauthFields_);
    oauth->setContentsMargins(0, 0, 0, 0);
    auto* client = new QFormLayout;
    clientID_ = oauthField("oauthClientID", tr("as registered with the provider"), oauthFields_);
    clientSecret_ = oauthField("oauthClientSecret", tr("only where the provider gives one"), oauthFields_);
    client->addRow(tr("Client id"), clientID_);
    client->addRow(tr("Client secret"), clientSecret_);
    oauth->addLayout(client);
    // Nested inside oauthFields_, so hiding the OAuth section hides the endpoints too.
    endpointFields_ = new QWidget(oauthFields_);
    auto* endpoints = new QFormLayout(endpointFields_);
    endpoints->setContentsMargins(0, 0, 0, 0);
    authorizationEndpoint_ = oauthField("oauthAuthorizationEndpoint", "https://", endpointFields_);
    tokenEndpoint_ = oauthField("oauthTokenEndpoint", "https://", endpointFields_);
    deviceEndpoint_ = oauthField("oauthDeviceEndpoint", tr("optional"), endpointFields_);
    scope_ = oauthField("oauthScope", tr("e.g. imap offline_access"), endpointFields_);
    endpoints->addRow(tr("Authorization endpoint"), authorizationEndpoint_);
    endpoints->addRow(tr("Token endpoint"), tokenEndpoint_);
    endpoints->addRow(tr("Device endpoint"), deviceEndpoint_);
    endpoints->addRow(tr("Scope"), scope_);
    oauth->addWidget(endpointFields_);

    // Text comes later from showAccount, which names the chosen provider.
    signIn_ = commandButton(QString(), "providerSignIn", oauthFields_);
    signInWithCode_ = commandButton(tr("Sign in with a code"), "providerSignInWithCode", oauthFields_);
    signInWithCode_->setToolTip(tr("Enter a code on another device: for a computer without a browser"));
    cancel_ = commandButton(tr("Cancel sign-in"), "cancelProviderSignIn", oauthFields_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(signIn_);
    buttons->addWidget(signInWithCode_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    oauth->addLayout(buttons);
    status_ = selectableLabel("providerSignInStatus", oauthFields_);
    prompt_ = selectableLabel("providerSignInPrompt", oauthFields_);
    prompt_->setOpenExternalLinks(true);
    // Lets the link in the prompt be clicked as well as selected.
    prompt_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    oauth->addWidget(status_);
    oauth->addWidget(prompt_);
    oauth->addWidget(noteLabel(tr("Google and Microsoft ask each app that signs in for a client id of its own: "
                                  "register one as a desktop app (see the README) and enter it here. The "
                                  "sign-in is kept in your keyring; your password never reaches Velmora."),
        oauthFields_));
    layout->addWidget(oauthFields_);

    // A new method applies at once; line fields apply only when editing finishes.
    connect(method_, &QComboBox::currentIndexChanged, this, [this] { applyEdits(); });
    for (auto* edit : {clientID_, clientSecret_, authorizationEndpoint_, tokenEndpoint_, deviceEndpoint_, scope_})
        connect(edit, &QLineEdit::editingFinished, this, [this] { applyEdits(); });
    // Pending edits are saved first, so the sign-in uses what is on screen.
    connect(signIn_, &QPushButton::clicked, this, [this] {
        applyEdits();
        model_->signInWithProvider(false);
    });
    connect(signInWithCode_, &QPushButton::clicked, this, [this] {
        applyEdits();
        model_->signInWithProvider(true);
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancelProviderSignIn(); });
    // Runs last, after every widget exists, because observe calls each update immediately.
    observeModel();
}

void ProviderSignInPanel::observeModel()
{
    observer_.observe(model_->sourceAccount, [this](const MailAccount& account) { showAccount(account); });
    observer_.observe(model_->sourceCredentialStatus, [this](const CredentialStatus& status) {
        status_->setText(qs(status.text));
        // A saved sign-in the provider refused is the one thing to do next.
        signIn_->setDefault(status.state == CredentialState::signInAgain);
    });
    observer_.observe(model_->isSigningInWithProvider, [this](bool) { showPrompt(); });
    observer_.observe(model_->providerSignInPrompt, [this](const auto&) { showPrompt(); });
}

void ProviderSignInPanel::showAccount(const MailAccount& account)
{
    // No OAuth gives an empty key, which matches the app-password item.
    const QString key = account.oauth ? qs(account.oauth->provider) : QString();
    {
        // Blocks currentIndexChanged, so showing the account does not feed back into applyEdits.
        const QSignalBlocker blocker(method_);
        // An unknown key makes findData return -1, which falls back to index 0, the app password.
        method_->setCurrentIndex(std::max(0, method_->findData(key)));
    }
    const OAuthSettings settings = account.oauth.value_or(OAuthSettings {});
    // Fields are only rewritten when their text differs, so an unchanged field keeps its cursor.
    setTextIfChanged(clientID_, settings.clientID);
    setTextIfChanged(clientSecret_, settings.clientSecret);
    setTextIfChanged(authorizationEndpoint_, settings.authorizationEndpoint);
    setTextIfChanged(tokenEndpoint_, settings.tokenEndpoint);
    setTextIfChanged(deviceEndpoint_, settings.deviceEndpoint);
    setTextIfChanged(scope_, settings.scope);
    oauthFields_->setVisible(account.oauth.has_value());
    endpointFields_->setVisible(account.oauth && account.oauth->provider == "generic");
    // Google's device flow does not grant the mail scope.
    signInWithCode_->setVisible(account.oauth && account.oauth->provider != "google");
    signIn_->setText(tr("Sign in with %1").arg(qs(oauthProviderName(settings.provider))));
    // The password field applies only when the account has no OAuth settings.
    if (showPassword_)
        showPassword_(!account.oauth);
}

void ProviderSignInPanel::showPrompt()
{
    // While a sign-in runs, both sign-in buttons are disabled and cancel is shown.
    const bool running = *model_->isSigningInWithProvider;
    signIn_->setEnabled(!running);
    signInWithCode_->setEnabled(!running);
    cancel_->setVisible(running);
    const auto& prompt = *model_->providerSignInPrompt;
    // A running sign-in with no prompt yet shows a starting note; no sign-in clears the label.
    if (!running || !prompt) {
        prompt_->setText(running ? tr("Starting the sign-in…") : QString());
        return;
    }
    // The address is HTML-escaped because the label shows rich text.
    const QString link = "<a href=\"" + qs(prompt->address).toHtmlEscaped() + "\">"
        + qs(prompt->address).toHtmlEscaped() + "</a>";
    // An empty user code means the browser flow; otherwise the device-code flow, which shows the
    // code to enter.
    prompt_->setText(prompt->userCode.empty()
            ? tr("Finish the sign-in in your browser. If it did not open, visit %1").arg(link)
            : tr("Visit %1 on any device and enter the code <b>%2</b>")
                  .arg(link, qs(prompt->userCode).toHtmlEscaped()));
}

void ProviderSignInPanel::applyEdits()
{
    // Edits a copy of the account, so the comparison below can tell whether anything changed.
    MailAccount edited = *model_->sourceAccount;
    const std::string key = method_->currentData().toString().toStdString();
    if (key.empty()) {
        edited.oauth.reset();
    } else {
        const bool providerChanged = !edited.oauth || edited.oauth->provider != key;
        OAuthSettings settings = edited.oauth.value_or(OAuthSettings {});
        settings.provider = key;
        settings.clientID = fieldText(clientID_);
        settings.clientSecret = fieldText(clientSecret_);
        settings.authorizationEndpoint = fieldText(authorizationEndpoint_);
        settings.tokenEndpoint = fieldText(tokenEndpoint_);
        settings.deviceEndpoint = fieldText(deviceEndpoint_);
        settings.scope = fieldText(scope_);
        edited.oauth = settings;
        // A preset names its IMAP server; one typed in is kept, but not a
        // server this app suggests for another provider.
        const std::string presetHost = oauthIMAPHost(key);
        // The server counts as suggested when it is empty, when oauthProviderOfServer maps it to
        // something other than "generic", or when it is virginMediaHost.
        const bool suggested = edited.server.empty() || oauthProviderOfServer(edited.server) != "generic"
            || edited.server == AppModel::virginMediaHost;
        // The preset host replaces the server only on a provider change. Re-editing other fields
        // keeps whatever server is set, and a typed-in server the app does not recognise is never
        // replaced.
        if (providerChanged && !presetHost.empty() && suggested)
            edited.server = presetHost;
    }
    // Nothing changed: the widgets are redrawn from the account, so trimmed text or a reset combo
    // shows the stored values.
    if (edited == *model_->sourceAccount)
        return showAccount(edited);
    // Updates the model, then saves, then rechecks the credential status for the new settings.
    model_->updateSourceAccount(edited);
    model_->saveAccountSettings();
    model_->refreshCredentialStatus();
}

} // namespace velmora::ui
