/*
 * Starts a dbus-daemon child with a generated config in its own temporary folder, reads the
 * address the daemon prints through a pipe, and stops the child on destruction. The constructor
 * blocks until the address is read, so address() is ready as soon as construction ends.
 */
#include "support/PrivateBus.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

PrivateBus::PrivateBus()
{
    // The config makes a session-type bus on a unix socket in the temporary folder, with EXTERNAL
    // authentication and a policy that lets anyone send, eavesdrop and own any name.
    auto config = folder_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << folder_.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(pipeFds[0]);
        std::string configArgument = "--config-file=" + config.string();
        // The daemon is given the pipe's write-end descriptor number to print its address into. If
        // exec fails, _exit(127) closes that end, the parent reads 0 bytes and throws.
        std::string printArgument = "--print-address=" + std::to_string(pipeFds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", printArgument.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[512];
    // A single read of at most 511 bytes is taken as the whole address.
    ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    if (count <= 0)
        throw std::runtime_error("dbus-daemon did not start");
    address_.assign(buffer, static_cast<size_t>(count));
    // Trailing newline characters are stripped, so the address can be passed straight to setenv
    // and connect calls.
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r'))
        address_.pop_back();
}

PrivateBus::~PrivateBus()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

} // namespace velmora::testing
