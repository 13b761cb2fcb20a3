#include "archive/ArchiveLocale.h"
#include "cli/ArchiveCommands.h"
#include "cli/CommandContext.h"
#include "cli/CommandReference.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace velmora::cli;

namespace {

// Ctrl-C and SIGTERM reach a thread of their own, which hands them to the
// main loop: the handler may then touch the controller safely.
std::jthread watchSignals(CommandContext& context)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Blocked before any other thread starts, so every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return std::jthread([&context, signals] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0)
                return;
            if (received == SIGUSR1) // the quit signal of our own shutdown
                return;
            context.scheduler().post([&context] { context.interrupt(); });
        }
    });
}

// Edits between two words (insertions, deletions, substitutions).
std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The first word that is not an option must name a command; otherwise it is
// named as unknown, with the closest command when one is near.
std::optional<std::string> unknownCommand(const CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with("-"))
            continue;
        std::string closest;
        std::size_t distance = 4; // farther than three edits is no suggestion
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == word)
                return std::nullopt;
            if (std::size_t d = editDistance(word, command->get_name()); d < distance) {
                distance = d;
                closest = command->get_name();
            }
        }
        return "Unknown command " + word + (closest.empty() ? "" : "; did you mean " + closest + "?");
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    velmora::useUTF8CharacterType();
    velmora::platform::keepNewFilesPrivate();
    CommandContext context(std::cout, std::cerr);

    CLI::App app {"Velmora: a local-first mail archiver", "velmora"};
    app.require_subcommand(1);
    // Global options are taken anywhere: `velmora status --json`.
    app.fallthrough();
    app.add_flag("--json", context.json, "Print data as JSON; a failure prints {\"error\": {\"code\", \"message\"}}");
    app.set_version_flag("--version", VELMORA_VERSION);
    app.footer(exitStatusText);
    int exitCode = success;
    for (CommandAdder add : {addAccountCommands, addPasswordCommand, addConnectionCommands, addSyncCommand,
             addStatusCommands, addMessageCommands, addPruneCommands, addSnapshotCommands, addMaintenanceCommands,
             addTransferCommands, addAnalysisCommand, addGmailPruneCommand})
        add(app, context, exitCode);

    // What the package installs, written from these definitions.
    if (argc == 2) {
        const std::string reference = argv[1];
        if (reference == "--manual-page" || reference == "--bash-completion" || reference == "--zsh-completion") {
            std::cout << (reference == "--manual-page"       ? manualPage(app, VELMORA_VERSION)
                    : reference == "--bash-completion" ? bashCompletion(app)
                                                       : zshCompletion(app));
            return success;
        }
    }
    if (auto unknown = unknownCommand(app, argc, argv)) {
        context.json = std::any_of(argv + 1, argv + argc, [](const char* word) { return std::string(word) == "--json"; });
        return context.fail(*unknown, badUsage);
    }
    auto signalThread = watchSignals(context);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() != 0 && context.json)
            exitCode = context.fail(error.what(), badUsage);
        else
            exitCode = app.exit(error) == 0 ? success : badUsage; // --help and --version exit with 0
    }
    pthread_kill(signalThread.native_handle(), SIGUSR1);
    if (context.interrupted())
        return 130;
    return exitCode;
}
