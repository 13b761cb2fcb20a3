#include "archive/ArchiveLocale.h"
#include "cli/CommandLine.h"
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
    auto signalThread = watchSignals(context);
    const int exitCode = runCommandLine(context, argc, argv);
    pthread_kill(signalThread.native_handle(), SIGUSR1);
    return exitCode;
}
