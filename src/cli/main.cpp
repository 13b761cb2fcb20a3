#include "archive/ArchiveLocale.h"
#include "cli/ArchiveCommands.h"
#include "cli/CommandContext.h"
#include "platform/FileSystem.h"

#include <csignal>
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

} // namespace

int main(int argc, char** argv)
{
    velmora::useUTF8CharacterType();
    velmora::platform::keepNewFilesPrivate();
    CommandContext context(std::cout, std::cerr);

    CLI::App app {"Velmora: a local-first mail archiver", "velmora"};
    app.require_subcommand(1);
    app.add_flag("--json", context.json, "Print data as JSON");
    int exitCode = success;
    for (CommandAdder add : {addAccountCommands, addPasswordCommand, addConnectionCommands, addSyncCommand,
             addStatusCommands, addMessageCommands, addPruneCommands, addSnapshotCommands, addMaintenanceCommands,
             addTransferCommands, addAnalysisCommand, addGmailPruneCommand})
        add(app, context, exitCode);

    auto signalThread = watchSignals(context);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = app.exit(error) == 0 ? success : badUsage;
    }
    pthread_kill(signalThread.native_handle(), SIGUSR1);
    if (context.interrupted())
        return 130;
    return exitCode;
}
