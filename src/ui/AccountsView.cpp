/*
 * Builds the accounts sheet as a scrollable two-column form and keeps it in step with the shared
 * AppModel in both directions. Each panel method creates its widgets and stores them in members,
 * and observeModel runs last so every widget its callbacks touch already exists. User edits go
 * through applyAccountEdits, which copies the form into the model's source account and saves it
 * only when something changed. Model changes come back through the observers into showAccount,
 * showMailboxes and showAccounts, which block the widgets' signals so redrawing the form does not
 * fire the edit handlers again.
 */
#include "ui/AccountsView.h"

#include "app/FolderChoice.h"
#include "app/FolderDisplayName.h"
#include "model/Text.h"

#include "ui/ProviderSignInPanel.h"
#include "ui/Widgets.h"

#include "app/ErrorText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cctype>

#include <algorithm>

namespace velmora::ui {

namespace {

// A line edit parented to the panel, given an object name so it can be found by name.
QLineEdit* field(const char* objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    return edit;
}

// Lowers each byte on its own. The cast to unsigned char keeps bytes above 127 from reaching
// std::tolower as negative values, which it does not accept.
std::string asciiLowerCased(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Its server, or an address of one of its mail domains: only then does its help show.
bool isVirginMediaAccount(const MailAccount& account)
{
    // The server is trimmed and lowercased before the comparison, so extra spaces or capital
    // letters in the server field still match the provider's host.
    if (asciiLowerCased(text::trimmedView(account.server)) == AppModel::virginMediaHost)
        return true;
    const std::string address = asciiLowerCased(text::trimmedView(account.emailAddress));
    // rfind takes the last '@', so in "a@b@host" the domain is "host". A text with no '@' cannot
    // name a domain and gives false.
    const auto at = address.rfind('@');
    if (at == std::string::npos)
        return false;
    const std::string domain = address.substr(at + 1);
    // Only an exact domain matches; a subdomain such as "mail." in front of a listed domain does
    // not.
    for (const char* known : {"virginmedia.com", "blueyonder.co.uk", "ntlworld.com", "virgin.net"})
        if (domain == known)
            return true;
    return false;
}

// The account's daily limit in whole megabytes, as the form shows it (0: none).
int shownDailyLimit(const MailAccount& account)
{
    // Rounds up to whole megabytes: 1 byte shows as 1, 1,000,000 as 1, and 1,500,000 as 2. No
    // limit gives 0, and the clamp keeps the result inside the spin box's 0 to 10,000,000 range.
    return static_cast<int>(std::clamp<std::int64_t>(
        (account.dailyDownloadLimit.value_or(0) + 999'999) / 1'000'000, 0, 10'000'000));
}

} // namespace

// The left column gets stretch 3 and the right column 2, so the form takes most of the width.
AccountsView::AccountsView(std::shared_ptr<AppModel> model, QWidget* parent) : QDialog(parent), model_(std::move(model))
{
    setWindowTitle(tr("Accounts"));
    setObjectName("accountsSheet");

    auto* content = new QWidget;
    auto* columns = new QHBoxLayout(content);
    auto* left = new QVBoxLayout;
    left->addWidget(sourceAccountPanel());
    QWidget* password = passwordPanel();
    // The password panel is built first so the lambda can capture it; the sign-in panel then shows
    // or hides it through this callback.
    left->addWidget(new ProviderSignInPanel(model_, [password](bool shown) { password->setVisible(shown); }));
    left->addWidget(password);
    left->addWidget(connectionPanel());
    left->addWidget(destinationPanel());
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(accountListPanel());
    right->addWidget(archiveLocationPanel());
    right->addWidget(providerHelpPanel());
    right->addStretch();
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);

    // The widget is resizable inside the scroll area, so the columns fill the sheet and only
    // scroll when the window is too small for them.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* heading = new QLabel(tr("Set up the source IMAP account and credentials"));
    heading->setStyleSheet("font-weight: bold; font-size: 15px;");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Return finishes a field's edit; it must not close the sheet as well.
    for (QAbstractButton* button : buttons->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    resize(920, 720);

    // Runs last because its callbacks use the widget members that the panel methods set above.
    observeModel();
}

QWidget* AccountsView::sourceAccountPanel()
{
    auto* box = new QGroupBox(tr("Source account"));
    auto* form = new QFormLayout(box);
    name_ = field("accountName", box);
    emailAddress_ = field("accountEmailAddress", box);
    emailAddress_->setPlaceholderText("name@example.com");
    server_ = field("accountServer", box);
    port_ = new QSpinBox(box);
    port_->setObjectName("accountPort");
    // The range covers every TCP port. Without keyboard tracking the value is committed when
    // editing ends rather than on each keystroke.
    port_->setRange(0, 65535);
    port_->setKeyboardTracking(false);
    usesSSL_ = new QCheckBox(tr("Use SSL"), box);
    usesSSL_->setObjectName("accountUsesSSL");
    dailyLimit_ = new QSpinBox(box);
    dailyLimit_->setObjectName("accountDailyLimit");
    // The range matches the clamp in shownDailyLimit. A value of 0 shows as the "No limit" special
    // text.
    dailyLimit_->setRange(0, 10'000'000);
    dailyLimit_->setSuffix(tr(" MB a day"));
    dailyLimit_->setSpecialValueText(tr("No limit"));
    dailyLimit_->setKeyboardTracking(false);
    dailyLimit_->setToolTip(tr("Download at most this much mail a day; a sync that reaches it goes on the next day"));
    form->addRow(tr("Name"), name_);
    form->addRow(tr("E-mail address"), emailAddress_);
    form->addRow(tr("Server"), server_);
    form->addRow(tr("Port"), port_);
    form->addRow(QString(), usesSSL_);
    form->addRow(tr("Download limit"), dailyLimit_);

    // Line edits apply on editingFinished (Return or loss of focus), and the SSL box applies on
    // every toggle. All of them end in applyAccountEdits, which ignores values that did not
    // change.
    for (auto* edit : {name_, emailAddress_, server_})
        connect(edit, &QLineEdit::editingFinished, this, &AccountsView::applyAccountEdits);
    connect(port_, &QSpinBox::editingFinished, this, &AccountsView::applyAccountEdits);
    connect(dailyLimit_, &QSpinBox::editingFinished, this, &AccountsView::applyAccountEdits);
    connect(usesSSL_, &QCheckBox::toggled, this, &AccountsView::applyAccountEdits);
    return box;
}

QWidget* AccountsView::passwordPanel()
{
    auto* box = new QGroupBox(tr("App password"));
    auto* layout = new QVBoxLayout(box);
    password_ = field("appPassword", box);
    password_->setEchoMode(QLineEdit::Password);
    passwordVisibility_ = commandButton(tr("Show app password"), "passwordVisibility", box);
    auto* save = commandButton(tr("Save securely"), "savePassword", box);
    credentialStatus_ = selectableLabel("credentialStatus", box);
    passwordError_ = selectableLabel("passwordError", box);
    passwordError_->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(password_, 1);
    row->addWidget(passwordVisibility_);
    row->addWidget(save);
    layout->addLayout(row);
    layout->addWidget(credentialStatus_);
    layout->addWidget(passwordError_);

    connect(passwordVisibility_, &QPushButton::clicked, this, &AccountsView::togglePasswordVisibility);
    connect(save, &QPushButton::clicked, this, &AccountsView::savePassword);
    // Return in the password field saves it, just like the Save securely button.
    connect(password_, &QLineEdit::returnPressed, this, &AccountsView::savePassword);
    return box;
}

QWidget* AccountsView::connectionPanel()
{
    auto* box = new QGroupBox(tr("Connection"));
    auto* layout = new QVBoxLayout(box);
    auto* test = commandButton(tr("Test IMAP connection"), "testConnection", box);
    auto* signIn = commandButton(tr("Sign in and list folders"), "signIn", box);
    auto* scan = commandButton(tr("Scan all folders"), "scanAllFolders", box);
    auto* row = new QHBoxLayout;
    row->addWidget(test);
    row->addWidget(signIn);
    row->addWidget(scan);
    row->addStretch();
    connectionStatus_ = selectableLabel("connectionStatus", box);
    lastActivity_ = selectableLabel("lastActivity", box);
    mailboxes_ = new QListWidget(box);
    mailboxes_->setObjectName("mailboxList");
    mailboxes_->setMaximumHeight(120);
    layout->addLayout(row);
    layout->addWidget(connectionStatus_);
    layout->addWidget(lastActivity_);
    layout->addWidget(new QLabel(tr("Folders on the server (ticked ones are synced)")));
    layout->addWidget(mailboxes_);
    // Fires when the user ticks a folder. showMailboxes blocks the list's signals, so its own
    // check-state updates do not land here.
    connect(mailboxes_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { chooseMailbox(item); });

    // Each command first applies what is typed in the form, so the model acts on the current
    // fields rather than on the values last committed.
    connect(test, &QPushButton::clicked, this, [this] {
        applyAccountEdits();
        model_->testSourceConnection();
    });
    connect(signIn, &QPushButton::clicked, this, [this] {
        applyAccountEdits();
        model_->authenticateAndListMailboxes();
    });
    connect(scan, &QPushButton::clicked, this, [this] {
        applyAccountEdits();
        model_->startFullScan(true);
    });
    return box;
}

QWidget* AccountsView::destinationPanel()
{
    auto* box = new QGroupBox(tr("Destination mailbox (optional)"));
    auto* layout = new QVBoxLayout(box);
    destination_ = selectableLabel("destinationAccount", box);
    layout->addWidget(destination_);
    return box;
}

QWidget* AccountsView::accountListPanel()
{
    auto* box = new QGroupBox(tr("Accounts"));
    auto* layout = new QVBoxLayout(box);
    accounts_ = new QListWidget(box);
    accounts_->setObjectName("accountList");
    auto* add = commandButton(tr("Add account"), "addAccount", box);
    layout->addWidget(accounts_);
    layout->addWidget(add, 0, Qt::AlignLeft);

    // Row changes select the account. showAccounts blocks signals while it sets the current row,
    // so redrawing does not trigger a selection.
    connect(accounts_, &QListWidget::currentRowChanged, this, &AccountsView::selectAccountAt);
    connect(add, &QPushButton::clicked, this, [this] { model_->addAccount(); });
    return box;
}

QWidget* AccountsView::archiveLocationPanel()
{
    auto* box = new QGroupBox(tr("Archive location"));
    auto* layout = new QVBoxLayout(box);
    archiveLocation_ = selectableLabel("archiveLocation", box);
    auto* choose = commandButton(tr("Choose folder…"), "chooseArchiveLocation", box);
    auto* import = commandButton(tr("Import archive…"), "importArchive", box);
    auto* row = new QHBoxLayout;
    row->addWidget(choose);
    row->addWidget(import);
    row->addStretch();
    layout->addWidget(archiveLocation_);
    layout->addLayout(row);
    layout->addWidget(noteLabel(tr("Choose a folder on an external USB drive before downloading a large mailbox. "
                                   "The drive must be available whenever Velmora opens this archive."),
        box));
    layout->addWidget(noteLabel(tr("Each account has its own local archive and folder tree."), box));

    connect(choose, &QPushButton::clicked, this, [this] { model_->chooseArchiveLocation(); });
    connect(import, &QPushButton::clicked, this, [this] { model_->importArchive(); });
    return box;
}

QWidget* AccountsView::providerHelpPanel()
{
    auto* box = new QGroupBox(tr("Virgin Media / Blueyonder setup"));
    box->setObjectName("providerHelp");
    // Kept so that showAccount can show or hide this help for each account it displays.
    providerHelp_ = box;
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(noteLabel(tr("Virgin Media, Blueyonder, ntlworld and virgin.net mailboxes sign in with an app "
                                   "password, not your usual password. Create one in your Virgin Media account, "
                                   "paste it above and choose Save securely; it is kept only in your keyring."),
        box));
    // The host comes from the same AppModel constant that isVirginMediaAccount compares the server
    // against.
    auto* settings = new QLabel(tr("IMAP settings: ") + AppModel::virginMediaHost + tr(" · port 993 · SSL enabled"));
    settings->setObjectName("providerSettings");
    settings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(settings);
    return box;
}

void AccountsView::observeModel()
{
    // A change to the source account redraws the mailbox ticks too, because syncsFolder reads the
    // folder choice from that account.
    observer_.observe(model_->sourceAccount, [this](const MailAccount& account) {
        showAccount(account);
        showMailboxes();
    });
    // Both the list and the selected ID feed showAccounts, since either one can change which row
    // is current.
    observer_.observe(model_->accounts, [this](const auto&) { showAccounts(); });
    observer_.observe(model_->selectedAccountID, [this](const auto&) { showAccounts(); });
    observer_.observe(model_->destinationAccount, [this](const MailAccount& account) {
        // An empty destination address means no destination is set up; otherwise the label shows
        // the name, address and server.
        destination_->setText(account.emailAddress.empty()
                ? tr("No destination mailbox is set up.")
                : qs(account.displayName() + " — " + account.emailAddress + " on " + account.server));
    });
    observer_.observe(model_->sourceCredentialStatus,
        [this](const CredentialStatus& status) { credentialStatus_->setText(qs(status.text)); });
    observer_.observe(model_->connectionStatus,
        [this](const ConnectionStatus& status) { connectionStatus_->setText(qs(status.text)); });
    observer_.observe(model_->lastActivity, [this](const std::string& text) { lastActivity_->setText(qs(text)); });
    observer_.observe(model_->mailboxes, [this](const std::vector<std::string>&) { showMailboxes(); });
    observer_.observe(model_->archiveBaseURL, [this](const platform::Path& path) {
        archiveLocation_->setText(qs(path.string()));
    });
}

// Ticked: the sync walks the folder. Unticking keeps what is archived from it.
// Items are updated in place: this also runs inside the list's own
// itemChanged signal, where deleting the item is unsafe.
void AccountsView::showMailboxes()
{
    // Surplus items are removed from the end and the rest are reused in order. For example, 5
    // items and 3 paths delete rows 4 and 3, then update rows 0 to 2. Blocking signals keeps
    // setCheckState from calling chooseMailbox.
    const QSignalBlocker blocker(mailboxes_);
    const auto& paths = *model_->mailboxes;
    const int count = static_cast<int>(paths.size());
    while (mailboxes_->count() > count)
        delete mailboxes_->takeItem(mailboxes_->count() - 1);
    for (int row = 0; row < count; ++row) {
        const std::string& path = paths[static_cast<std::size_t>(row)];
        auto* item = row < mailboxes_->count() ? mailboxes_->item(row) : new QListWidgetItem(mailboxes_);
        item->setText(qs(folderDisplayName(path)));
        // The full server path is kept in the user role because the visible text is only the
        // display name.
        item->setData(Qt::UserRole, qs(path));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(syncsFolder(*model_->sourceAccount, path) ? Qt::Checked : Qt::Unchecked);
    }
}

void AccountsView::chooseMailbox(QListWidgetItem* item)
{
    // Works out the account as it would be with this folder ticked or unticked, and saves only
    // when that differs. The redraw afterwards makes every box match the account, so a tick the
    // choice did not take is put back.
    const std::string path = item->data(Qt::UserRole).toString().toStdString();
    const MailAccount chosen = choosingFolder(*model_->sourceAccount, path, item->checkState() == Qt::Checked);
    if (chosen != *model_->sourceAccount) {
        model_->updateSourceAccount(chosen);
        model_->saveAccountSettings();
    }
    showMailboxes();
}

void AccountsView::showAccount(const MailAccount& account)
{
    setTextIfChanged(name_, account.name);
    setTextIfChanged(emailAddress_, account.emailAddress);
    setTextIfChanged(server_, account.server);
    // Blocking stops setChecked from firing toggled, which would run applyAccountEdits while the
    // form is still only half updated.
    const QSignalBlocker portBlocker(port_);
    const QSignalBlocker sslBlocker(usesSSL_);
    const QSignalBlocker limitBlocker(dailyLimit_);
    // A stored port outside 0 to 65535 shows as the nearest end of the range.
    port_->setValue(static_cast<int>(std::clamp<std::int64_t>(account.port, 0, 65535)));
    dailyLimit_->setValue(shownDailyLimit(account));
    usesSSL_->setChecked(account.usesSSL);
    providerHelp_->setVisible(isVirginMediaAccount(account));
}

void AccountsView::showAccounts()
{
    // Items are updated in place: this also runs inside the list's own
    // selection signal, where deleting the current item is unsafe.
    const QSignalBlocker blocker(accounts_);
    const auto& list = *model_->accounts;
    const int count = static_cast<int>(list.size());
    // Trims surplus rows from the end as showMailboxes does. selectedRow stays -1 when there is no
    // selected ID or it matches no account, which clears the current row.
    while (accounts_->count() > count)
        delete accounts_->takeItem(accounts_->count() - 1);
    int selectedRow = -1;
    for (int row = 0; row < count; ++row) {
        const auto& account = list[static_cast<std::size_t>(row)];
        auto* item = row < accounts_->count() ? accounts_->item(row) : new QListWidgetItem(accounts_);
        item->setText(qs(account.displayName()));
        item->setToolTip(qs(account.emailAddress));
        if (model_->selectedAccountID->has_value() && account.id == **model_->selectedAccountID)
            selectedRow = row;
    }
    accounts_->setCurrentRow(selectedRow);
}

void AccountsView::applyAccountEdits()
{
    // Starts from the model's account so fields that are not on the form are kept. The address and
    // server are trimmed, but the name is taken as typed.
    MailAccount edited = *model_->sourceAccount;
    edited.name = name_->text().toStdString();
    edited.emailAddress = emailAddress_->text().trimmed().toStdString();
    edited.server = server_->text().trimmed().toStdString();
    edited.port = port_->value();
    edited.usesSSL = usesSSL_->isChecked();
    // Megabytes as shown: a limit set to the byte elsewhere stays as it is until changed here.
    if (dailyLimit_->value() != shownDailyLimit(edited))
        edited.dailyDownloadLimit = dailyLimit_->value() > 0
            ? std::optional<std::int64_t>(std::int64_t {dailyLimit_->value()} * 1'000'000)
            : std::nullopt;
    // An edit that changes nothing (for example, focus leaving a field untouched) neither updates
    // nor saves.
    if (edited == *model_->sourceAccount)
        return;
    model_->updateSourceAccount(edited);
    model_->saveAccountSettings();
    // The stored password belongs to an address, so a new address changes the status.
    model_->refreshCredentialStatus();
}

void AccountsView::savePassword()
{
    // Applies the form first, so the password is stored for the address currently typed.
    applyAccountEdits();
    passwordError_->hide();
    // Without an address there is nothing to store the password under, so the error label asks for
    // one and nothing is saved.
    if (model_->sourceAccount->emailAddress.empty()) {
        passwordError_->setText(tr("Enter a source email address first"));
        passwordError_->show();
        return;
    }
    // The field is cleared only on success, so after a failure the typed password is still there
    // to retry, with the error shown below it.
    try {
        model_->saveSourcePassword(password_->text().toStdString());
        password_->clear();
    } catch (...) {
        passwordError_->setText(qs(errorDescription(std::current_exception())));
        passwordError_->show();
    }
}

void AccountsView::togglePasswordVisibility()
{
    // Flips between hidden and plain echo, and the button text always names the next action.
    const bool hidden = password_->echoMode() == QLineEdit::Password;
    password_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    passwordVisibility_->setText(hidden ? tr("Hide app password") : tr("Show app password"));
}

void AccountsView::selectAccountAt(int row)
{
    // Works on its own copy of the list, so the row lookup is not affected if the model's list
    // changes during selectAccount. A row out of range, such as -1, selects nothing but still
    // redraws.
    const auto list = *model_->accounts;
    if (row >= 0 && static_cast<std::size_t>(row) < list.size())
        model_->selectAccount(list[static_cast<std::size_t>(row)]);
    // A refused selection (a busy archive) leaves the list pointing at the open account.
    showAccounts();
}

void AccountsView::focusMissingField()
{
    // Only the trimmed address is checked. With any address present, focus goes to the password
    // field whether or not a password is already stored.
    QLineEdit* field = text::trimmedView(model_->sourceAccount->emailAddress).empty() ? emailAddress_ : password_;
    field->setFocus(Qt::OtherFocusReason);
}

} // namespace velmora::ui
