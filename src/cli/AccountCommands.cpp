/*
 * Adds the `account` subcommand group (list, show, add, select, set, login) to a CLI11 parser.
 * Each callback takes the controller from the CommandContext, reads or changes accounts, prints
 * through context.print and stores its exit code. `account add` and `account set` share one
 * AccountFields type. Its options fill optionals, and applied() copies only the given ones onto a
 * copy of the selected account, which the controller then stores and saves. Option storage is held
 * in shared_ptrs that the callbacks capture, because the callbacks run after this function has
 * returned.
 */
#include "analysis/FileSizeFormat.h"
#include "cli/AccountLookup.h"
#include "cli/CommandContext.h"
#include "cli/OutcomeWait.h"
#include "cli/TerminalText.h"
#include "oauth/OAuthProvider.h"

#include <cctype>
#include <sstream>
#include <string_view>

namespace velmora::cli {

namespace {

// The JSON of one account as list, show, add, select and set print it: toJSON's fields, plus the
// display name and whether it is the selected account.
nlohmann::json describe(const MailAccount& account, bool selected)
{
    auto value = toJSON(account);
    value["displayName"] = account.displayName();
    value["selected"] = selected;
    return value;
}

// One text line per account. The selected one is marked "* " and the others get two spaces, so the
// ids line up in list's output. Nothing is escaped here, because print passes the whole text
// through terminalSafe.
std::string line(const MailAccount& account, bool selected)
{
    std::ostringstream text;
    text << (selected ? "* " : "  ") << account.id.text() << "  " << account.displayName() << "  <"
         << account.emailAddress << ">  " << account.server << ":" << account.port;
    return text.str();
}

// "2GB", "500 MB", "1.5G", "123456": bytes, the units decimal as providers
// quote their limits; absent for anything else.
std::optional<std::int64_t> parseByteSize(std::string_view text)
{
    // stod skips leading spaces, reads the longest number it can and sets end to the number of
    // characters it used; "1.5G" gives 1.5 with end 3.
    std::size_t end = 0;
    double number = 0;
    try {
        number = std::stod(std::string(text), &end);
    } catch (...) {
        // stod throws when the text starts with no number or the number is outside double's range;
        // both mean "not a size".
        return std::nullopt;
    }
    // The unit is whatever follows the number, with spaces dropped and letters upper-cased, so
    // "500 mb" leaves "MB".
    std::string unit;
    for (char c : text.substr(end))
        if (c != ' ')
            unit += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A two-letter unit ending in B loses the B, so "MB" and "M" both become "M". A lone "B" stays
    // and means bytes.
    if (unit.size() == 2 && unit[1] == 'B')
        unit.pop_back();
    // The factors are decimal. No unit and "B" both mean bytes, so "123456" is 123456 bytes.
    static const std::pair<const char*, double> units[] = {{"", 1}, {"B", 1}, {"K", 1e3}, {"M", 1e6}, {"G", 1e9}, {"T", 1e12}};
    // Zero and negative sizes are refused. The product must stay under 9e18, below the largest
    // int64 (about 9.22e18), before the cast, and the cast drops any fraction. For example, "1.5G"
    // gives 1.5 × 1e9 = 1500000000. Units not in the table fall through to nullopt.
    for (const auto& [name, factor] : units)
        if (unit == name && number > 0 && number * factor < 9e18)
            return static_cast<std::int64_t>(number * factor);
    return std::nullopt;
}

// The account's folder choice and daily limit, as lines of `account show`.
std::string syncChoices(const MailAccount& account)
{
    // Joins the patterns with ", " in their stored order and makes the result safe for the
    // terminal.
    auto joined = [](const std::vector<std::string>& patterns) {
        std::string text;
        for (const auto& pattern : patterns)
            text += (text.empty() ? "" : ", ") + pattern;
        return terminalSafe(text);
    };
    // Each part starts with its own newline, so the result can be appended straight after line().
    // An account with none of these settings adds nothing.
    std::string text;
    if (!account.includeFolders.empty())
        text += "\n  Syncs only: " + joined(account.includeFolders);
    if (!account.excludeFolders.empty())
        text += "\n  Does not sync: " + joined(account.excludeFolders);
    if (account.dailyDownloadLimit)
        text += "\n  Daily download limit: " + formatFileSize(*account.dailyDownloadLimit);
    // Shown only for an account with OAuth settings; password accounts get no sign-in line.
    if (account.oauth)
        text += "\n  Signs in with: " + terminalSafe(oauthProviderName(account.oauth->provider)) + " (OAuth 2.0)";
    return text;
}

// The options shared by `account add` and `account set`. Each optional stays empty unless its
// option was given, and an empty include or exclude list means it was not given, so applied()
// changes only what was named on the command line.
struct AccountFields {
    std::optional<std::string> name, address, server;
    std::optional<std::int64_t> port;
    std::optional<bool> useSSL;
    std::vector<std::string> include, exclude;
    bool allFolders = false;
    std::optional<std::string> dailyLimit;
    std::optional<std::string> auth, provider, clientID, clientSecret, authorizationEndpoint, tokenEndpoint,
        deviceEndpoint, scope;

    void addSignInOptions(CLI::App& command)
    {
        command.add_option("--auth", auth, "How the account signs in: password (an app password) or oauth2")
            ->check(CLI::IsMember({"password", "oauth2"}));
        command.add_option("--provider", provider, "The OAuth provider: google, microsoft or generic")
            ->check(CLI::IsMember(oauthProviderKeys()));
        command.add_option("--client-id", clientID, "The OAuth client id registered with the provider");
        command.add_option("--client-secret", clientSecret,
            "The client secret, where the provider gives one to installed apps (Google)");
        command.add_option("--authorization-endpoint", authorizationEndpoint, "A generic provider's authorization endpoint");
        command.add_option("--token-endpoint", tokenEndpoint, "A generic provider's token endpoint");
        command.add_option("--device-endpoint", deviceEndpoint,
            "A generic provider's device authorization endpoint (for account login --code)");
        command.add_option("--scope", scope, "The OAuth scope that grants IMAP access (a generic provider's)");
    }

    // True when any OAuth detail other than --auth itself was given.
    bool changesSignIn() const
    {
        return provider || clientID || clientSecret || authorizationEndpoint || tokenEndpoint || deviceEndpoint
            || scope;
    }

    // Runs after the other fields are applied, so a new --server already counts when the provider
    // is guessed from the server.
    void applySignIn(MailAccount& account) const
    {
        // --auth password drops all OAuth settings, whatever other sign-in options came with it.
        if (auth == "password") {
            account.oauth.reset();
            return;
        }
        // Otherwise nothing changes unless --auth oauth2 was given, or the account already signs
        // in with OAuth and some detail is being changed. Details given for a password account
        // without --auth oauth2 are ignored.
        if (auth != "oauth2" && !(account.oauth && changesSignIn()))
            return;
        // The provider guessed from the server is used only for an account with no OAuth settings
        // yet; value_or keeps existing settings whole.
        OAuthSettings settings;
        settings.provider = oauthProviderOfServer(account.server);
        settings = account.oauth.value_or(settings);
        // Each pair points at a settings field and at the option that may replace it. Only options
        // that were given overwrite, so `set --client-id X` keeps the stored provider, endpoints
        // and scope.
        for (auto [field, value] : {std::pair {&settings.provider, &provider}, {&settings.clientID, &clientID},
                 {&settings.clientSecret, &clientSecret}, {&settings.authorizationEndpoint, &authorizationEndpoint},
                 {&settings.tokenEndpoint, &tokenEndpoint}, {&settings.deviceEndpoint, &deviceEndpoint},
                 {&settings.scope, &scope}})
            if (*value)
                *field = **value;
        account.oauth = settings;
    }

    void addOptions(CLI::App& command)
    {
        command.add_option("--include", include,
            "Sync only folders matching this pattern (a path or shown name, * and ? as wildcards; repeat for more)");
        command.add_option("--exclude", exclude,
            "Do not sync folders matching this pattern (repeat for more); what is archived from them is kept");
        command.add_flag("--all-folders", allFolders, "Forget the include and exclude patterns: sync every folder");
        // The check returns an empty string for a valid value and an error message otherwise, as
        // CLI11 validators do. "none" passes the check and clears the limit in applied().
        command
            .add_option("--daily-limit", dailyLimit,
                "Download at most this much mail a day (e.g. 2GB, 500MB; \"none\" for no limit); a sync that "
                "reaches it stops until the next day")
            ->check([](const std::string& value) {
                return value == "none" || parseByteSize(value) ? std::string() : "not a size: " + value;
            });
        command.add_option("--name", name, "Account name");
        command.add_option("--address", address, "E-mail address (the IMAP login)");
        command.add_option("--server", server, "IMAP host name");
        // Rejects port numbers outside 1–65535 at parse time.
        command.add_option("--port", port, "IMAP port (implicit TLS)")->check(CLI::Range(1, 65535));
        command.add_option("--use-ssl", useSSL, "The account's Use SSL setting (connections always use TLS)");
    }

    // Takes the account by value and returns the changed copy; the callers hand it to
    // updateSourceAccount.
    MailAccount applied(MailAccount account) const
    {
        if (name)
            account.name = *name;
        if (address)
            account.emailAddress = *address;
        if (server)
            account.server = *server;
        if (port)
            account.port = *port;
        if (useSSL)
            account.usesSSL = *useSSL;
        // Clearing comes before the new lists are set, so "--all-folders --include Inbox" ends
        // with only the include pattern.
        if (allFolders) {
            account.includeFolders.clear();
            account.excludeFolders.clear();
        }
        if (!include.empty())
            account.includeFolders = include;
        if (!exclude.empty())
            account.excludeFolders = exclude;
        // The option's check has already accepted the text, so anything other than "none" parses
        // here.
        if (dailyLimit)
            account.dailyDownloadLimit = *dailyLimit == "none" ? std::nullopt : parseByteSize(*dailyLimit);
        applySignIn(account);
        return account;
    }
};

} // namespace

// The callbacks keep references to context and exitCode, so both must outlive the parser's run.
void addAccountCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto* account = parent.add_subcommand("account", "List, show, add, select and change accounts");
    // Exactly one of the subcommands below must be named.
    account->require_subcommand(1);

    account->add_subcommand("list", "List the configured accounts")->callback([&] {
        // The archive is not loaded at start, because listing needs only the account settings.
        auto& model = context.model(false, nullptr, /*loadArchive=*/false);
        auto array = nlohmann::json::array();
        std::string text;
        for (const auto& entry : *model.accounts) {
            // An entry counts as selected when its id equals the controller's source account's id.
            bool selected = entry.id == model.sourceAccount->id;
            array.push_back(describe(entry, selected));
            text += line(entry, selected) + "\n";
        }
        // Both forms are built; print writes the JSON with --json and the text otherwise.
        context.print(array, text);
        exitCode = success;
    });

    account->add_subcommand("show", "Show the selected account")->callback([&] {
        auto& model = context.model(false, nullptr, /*loadArchive=*/false);
        const auto& source = *model.sourceAccount;
        auto value = describe(source, true);
        // The credential status and archive root appear in both forms; the text shows them
        // indented under the account line.
        value["credentialStatus"] = model.sourceCredentialStatus->text;
        value["archiveRoot"] = model.archiveRoot(source).string();
        context.print(value,
            line(source, true) + "\n  " + model.sourceCredentialStatus->text + "\n  Archive: "
                + model.archiveRoot(source).string() + syncChoices(source));
        exitCode = success;
    });

    auto* add = account->add_subcommand("add", "Add an account and select it");
    // Option storage lives as long as the callback that reads it.
    auto addFields = std::make_shared<AccountFields>();
    addFields->addOptions(*add);
    addFields->addSignInOptions(*add);
    add->callback([&context, &exitCode, addFields] {
        auto& model = context.model();
        // applied() below works on sourceAccount, so the options land on whatever account
        // addAccount leaves selected; the command's description says that is the new one.
        model.addAccount();
        model.updateSourceAccount(addFields->applied(*model.sourceAccount));
        // Saved before printing, so the new account outlives this process.
        model.saveAccountSettings();
        context.print(describe(*model.sourceAccount, true), line(*model.sourceAccount, true));
        exitCode = success;
    });

    auto* select = account->add_subcommand("select", "Select an account by id, address or name");
    auto wanted = std::make_shared<std::string>();
    select->add_option("account", *wanted, "Id, address or name")->required();
    select->callback([&context, &exitCode, wanted] {
        auto& model = context.model();
        // Matches by id, address or display name, and the first match in list order wins.
        auto found = findAccount(*model.accounts, *wanted);
        if (!found)
            return (void)(exitCode = context.fail("No account matches " + *wanted, badUsage));
        model.selectAccount(*found);
        // Each command is its own process: the choice must outlive this one.
        model.saveAccountSettings();
        context.print(describe(*model.sourceAccount, true), model.connectionStatus->text);
        // The connection status is printed either way. If the found account did not end up
        // selected, the exit code reports failure.
        exitCode = model.sourceAccount->id == found->id ? success : failure;
    });

    auto* set = account->add_subcommand("set", "Change the selected account's settings");
    auto setFields = std::make_shared<AccountFields>();
    setFields->addOptions(*set);
    setFields->addSignInOptions(*set);
    set->callback([&context, &exitCode, setFields] {
        auto& model = context.model();
        model.updateSourceAccount(setFields->applied(*model.sourceAccount));
        model.saveAccountSettings();
        // Refreshed after saving, because a changed address, server or sign-in method can change
        // the credential status.
        model.refreshCredentialStatus();
        context.print(describe(*model.sourceAccount, true),
            line(*model.sourceAccount, true) + syncChoices(*model.sourceAccount));
        exitCode = success;
    });

    auto* login = account->add_subcommand("login",
        "Sign in with the selected account's OAuth provider: in the browser (its address is shown too), or with "
        "--code, by entering a code on any other device");
    // Shared storage for the --code flag, read when the callback runs.
    auto withCode = std::make_shared<bool>(false);
    login->add_flag("--code", *withCode, "Sign in with a code entered on another device (no browser needed here)");
    login->callback([&context, &exitCode, withCode] {
        auto& model = context.model(false, nullptr, /*loadArchive=*/false);
        // Only accounts with OAuth settings can sign in here. A password account gets a usage
        // error that names the command to switch it.
        if (!model.sourceAccount->oauth)
            return (void)(exitCode = context.fail(
                              "This account signs in with an app password (velmora account set --auth oauth2 "
                              "--provider google|microsoft|generic)",
                              badUsage));
        // Asked of the person on the terminal whatever the output format: the
        // result alone goes to standard output.
        const auto prompt = model.providerSignInPrompt.observe([&](const std::optional<OAuthPrompt>& asked) {
            // An empty prompt (nullopt) prints nothing.
            if (!asked)
                return;
            // With no user code, the browser flow is in use. With one, the person must type the
            // code on another device.
            if (asked->userCode.empty())
                context.err << "Sign in in your browser. If it did not open, visit:\n  "
                            << terminalSafe(asked->address) << "\n" << std::flush;
            else
                context.err << "To sign in, visit " << terminalSafe(asked->address) << "\nand enter the code "
                            << terminalSafe(asked->userCode) << "\n" << std::flush;
        });
        // Set up before the sign-in is started. wait() gives the outcome of the providerSignIn
        // operation, or null when the wait ended without one.
        OutcomeWait signIn(context, model, Operation::providerSignIn);
        model.signInWithProvider(*withCode);
        const OperationOutcome* outcome = signIn.wait();
        // Stops printing prompts before the callback goes on, whether or not the sign-in finished.
        model.providerSignInPrompt.stopObserving(prompt);
        // With no outcome, the sign-in that may still be running is cancelled before the command
        // returns.
        if (!outcome)
            model.cancelProviderSignIn();
        if (auto failed = signIn.failure(outcome))
            return (void)(exitCode = *failed);
        // Printed as {"status": text} with --json, or as the bare text otherwise.
        context.print({{"status", outcome->text}}, outcome->text);
        exitCode = success;
    });
}

} // namespace velmora::cli
