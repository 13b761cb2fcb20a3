#pragma once

#include "app/AppModel.h"
#include "app/EventLoopScheduler.h"
#include "cli/ExitCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace velmora::cli {

// What a command's controller runs on: the command's own small event loop,
// the keyring and the IMAP server, unless a test gives its own (a manual loop,
// passwords in memory, a scripted server).
struct CommandServices {
    Scheduler* scheduler = nullptr;
    // Runs the loop until done() holds.
    std::function<void(const std::function<bool()>& done)> runUntil;
    std::shared_ptr<CredentialStore> keychain;
    std::shared_ptr<MailServer> imap;
    std::function<bool(const std::string& host)> isGmailHost;
};

// What every command runs in: the controller over those services, and the
// output streams (data on out, diagnostics on err).
class CommandContext {
public:
    CommandContext(std::ostream& out, std::ostream& err, CommandServices services = {});
    ~CommandContext();

    // Makes the controller and waits until the archive has been loaded (unless
    // the command reads what it shows from the store itself). Only a sync
    // listens for system sleep and wake.
    AppModel& model(bool observeSleepAndWake = false, std::shared_ptr<platform::FolderChooser> chooser = nullptr,
        bool loadArchive = true);
    Scheduler& scheduler() { return *services_.scheduler; }
    // Runs the loop until done() holds or the user interrupts.
    void runUntil(const std::function<bool()>& done);
    // Ctrl-C: a running sync is cancelled cleanly, anything else stops waiting.
    // Called on the main thread.
    void interrupt();
    bool interrupted() const { return interrupted_; }
    bool cancelledSync() const { return cancelledSync_; }

    bool json = false;
    std::ostream& out;
    std::ostream& err;

    // Prints data: the JSON value with --json, otherwise the text.
    void print(const nlohmann::json& value, const std::string& text);
    // A failure line on err (and with --json an error object on out); returns
    // the exit code for it.
    ExitCode fail(const std::string& text, ExitCode code = failure);
    // The same with what the JSON error object lists as its details.
    ExitCode fail(const std::string& text, ExitCode code, const nlohmann::json& details);

private:
    EventLoopScheduler loop_;
    CommandServices services_;
    std::shared_ptr<AppModel> model_;
    bool interrupted_ = false;
    bool cancelledSync_ = false;
};

// Each group of subcommands adds itself to the parser; a command's callback
// stores its exit code.
using CommandAdder = void (*)(CLI::App& parent, CommandContext& context, int& exitCode);

void addAccountCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addPasswordCommand(CLI::App& parent, CommandContext& context, int& exitCode);
void addConnectionCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addSyncCommand(CLI::App& parent, CommandContext& context, int& exitCode);
void addStatusCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addMessageCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addGmailPruneCommand(CLI::App& parent, CommandContext& context, int& exitCode);
void addScheduleCommand(CLI::App& parent, CommandContext& context, int& exitCode);
void addRestoreCommand(CLI::App& parent, CommandContext& context, int& exitCode);
void addVerifyCommand(CLI::App& parent, CommandContext& context, int& exitCode);

} // namespace velmora::cli
