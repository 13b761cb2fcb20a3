/*
 * Runs another program without a shell and waits for it. start spawns it with stdin from /dev/null
 * and its output sent to a given descriptor or discarded, waitFor reaps it and folds its status
 * into one number, and runProgramCapturing adds a pipe whose read end collects stdout and stderr.
 */
#include "platform/RunProgram.h"

#include "platform/Error.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::platform {

namespace {

// Starts the program with stdin from /dev/null and stdout and stderr to
// `output` (or /dev/null); returns its pid.
pid_t start(const std::string& executable, const std::vector<std::string>& arguments, bool searchPath, int output)
{
    std::vector<char*> argv;
    // argv[0] is the executable as given; the casts only fit posix_spawn's char* signature, and
    // the strings outlive the spawn.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int result = searchPath
        ? posix_spawnp(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ)
        : posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (result != 0)
        throw PlatformError(result, executable);
    return pid;
}

int waitFor(pid_t pid, const std::string& executable)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw PlatformError(errno, executable);
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

} // namespace

int runProgram(const std::string& executable, const std::vector<std::string>& arguments)
{
    return waitFor(start(executable, arguments, false, -1), executable);
}

ProgramResult runProgramCapturing(const std::string& program, const std::vector<std::string>& arguments)
{
    int ends[2];
    // O_CLOEXEC keeps the original pipe ends out of the child, which gets the write end only as
    // its stdout and stderr through dup2.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw PlatformError(errno, program);
    FileDescriptor reader(ends[0]);
    pid_t pid = 0;
    {
        FileDescriptor writer(ends[1]);
        pid = start(program, arguments, true, writer.get());
    }
    ProgramResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(reader.get(), buffer, sizeof buffer);
        if (count > 0)
            result.output.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    result.status = waitFor(pid, program);
    return result;
}

} // namespace velmora::platform
