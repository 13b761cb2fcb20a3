/*
 * Implements CommandContext, which makes the controller on first use and runs its own event loop
 * when no scheduler is given. Data goes to out and diagnostics to err. runUntil wraps the loop so
 * that an interrupt ends any wait, and interrupt turns Ctrl-C into a sync cancel while a sync is
 * running. The constructor installs a process-wide layout-upgrade notice that captures this, and
 * the destructor removes it.
 */
#include "cli/CommandContext.h"
#include "cli/TerminalText.h"

#include "app/MailServer.h"
#include "model/KeychainStore.h"

#include <iostream>

namespace velmora::cli {

CommandContext::CommandContext(std::ostream& output, std::ostream& errors, CommandServices services)
    : out(output)
    , err(errors)
    , services_(std::move(services))
{
    // Rewriting an earlier release's index takes a while at a million rows: said before it starts.
    LocalArchiveStore::layoutUpgradeNotice() = [this] {
        err << "Updating the archive's index to this version's layout; this happens once and takes a while for a "
               "large archive…"
            << std::endl;
    };
    // With no scheduler given, the context's own loop serves both scheduling and waiting.
    if (!services_.scheduler) {
        services_.scheduler = &loop_;
        services_.runUntil = [this](const std::function<bool()>& done) { loop_.runUntil(done); };
    }
}

CommandContext::~CommandContext()
{
    // Cleared first, because the notice holds this.
    LocalArchiveStore::layoutUpgradeNotice() = nullptr;
    // The controller goes first: its background work posts to the loop.
    model_.reset();
}

AppModel& CommandContext::model(
    bool observeSleepAndWake, std::shared_ptr<platform::FolderChooser> chooser, bool loadArchive)
{
    // Made only once; later calls return the same controller and ignore their arguments.
    if (!model_) {
        AppServices services;
        services.scheduler = services_.scheduler;
        // Made here, not before: a command that never needs them starts no keyring connection.
        services.keychain = services_.keychain ? services_.keychain : std::make_shared<KeychainStore>();
        services.imap = services_.imap ? services_.imap : std::make_shared<IMAPMailServer>();
        if (services_.isGmailHost)
            services.isGmailHost = services_.isGmailHost;
        services.observeSleepAndWake = observeSleepAndWake;
        services.loadArchiveAtStart = loadArchive;
        services.chooser = std::move(chooser);
        model_ = AppModel::create(std::move(services));
        // Blocks until the controller has finished loading the archive, or until the user
        // interrupts.
        runUntil([this] { return !*model_->isLoadingArchive; });
    }
    return *model_;
}

void CommandContext::runUntil(const std::function<bool()>& done)
{
    services_.runUntil([&] { return interrupted_ || done(); });
}

void CommandContext::interrupt()
{
    // While a sync is requested or a scan is running, Ctrl-C cancels it and waits go on so it can
    // end; otherwise every wait stops.
    if (model_ && (model_->syncRequested() || *model_->isScanning)) {
        err << "\nCancelling the sync…\n";
        cancelledSync_ = true;
        model_->cancelFullScan();
        return;
    }
    interrupted_ = true;
}

void CommandContext::print(const nlohmann::json& value, const std::string& text)
{
    if (json)
        out << value.dump(2) << "\n";
    else if (!text.empty())
        out << terminalSafe(text) << (text.back() == '\n' ? "" : "\n");
}

ExitCode CommandContext::fail(const std::string& text, ExitCode code)
{
    // Passes no details, so the JSON error object then has no details key.
    return fail(text, code, nullptr);
}

ExitCode CommandContext::fail(const std::string& text, ExitCode code, const nlohmann::json& details)
{
    err << "velmora: " << terminalSafe(text) << "\n";
    // A script reading JSON learns of the failure on the stream it reads.
    if (json) {
        nlohmann::json error = {{"code", static_cast<int>(code)}, {"message", text}};
        if (!details.is_null())
            error["details"] = details;
        out << nlohmann::json {{"error", error}}.dump(2) << "\n";
    }
    return code;
}

} // namespace velmora::cli
