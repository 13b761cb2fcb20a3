/*
 * Adds `password set`, which reads an app password from standard input and hands it to the model
 * for the selected account. Without a terminal there is no prompt and the line is read as is, so
 * the password can be piped in.
 */
#include "cli/CommandContext.h"
#include "cli/OutcomeWait.h"
#include "platform/Error.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace velmora::cli {

namespace {

// One line from standard input; on a terminal the typing is not echoed.
std::string readPassword(std::ostream& prompt)
{
    bool terminal = ::isatty(STDIN_FILENO);
    termios saved {};
    if (terminal) {
        prompt << "App password: " << std::flush;
        // The current settings are kept so that exactly these are restored after the line is read;
        // of them, only echo is turned off.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so a newline is written to move later output off the
        // prompt line.
        prompt << "\n";
    }
    return password;
}

} // namespace

void addPasswordCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto* password = parent.add_subcommand("password", "Store the selected account's app password in the keyring");
    password->require_subcommand(1);
    password->add_subcommand("set", "Read the password from standard input (or a prompt) and store it")
        ->callback([&context, &exitCode] {
            auto& model = context.model();
            if (model.sourceAccount->emailAddress.empty())
                return (void)(exitCode = context.fail("Enter a source email address first"));
            std::string secret = readPassword(context.err);
            // Created before the save so that the outcome the save publishes is newer than its
            // mark.
            OutcomeWait save(context, model, Operation::passwordSave);
            try {
                model.saveSourcePassword(secret);
            } catch (const velmora::Error& error) {
                return (void)(exitCode = context.fail(error.description()));
            }
            // The outcome is read right away, without running the loop: this relies on
            // saveSourcePassword publishing its outcome before it returns.
            const OperationOutcome& outcome = *save.published();
            if (!outcome.succeeded())
                return (void)(exitCode = save.fail(outcome));
            context.print(nlohmann::json {{"status", outcome.text}}, outcome.text);
            exitCode = success;
        });
}

} // namespace velmora::cli
