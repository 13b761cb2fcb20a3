#pragma once

#include <csignal>

namespace velmora {

// Writing to a socket the peer has closed raises SIGPIPE, which would end the
// process. OpenSSL writes with write(), so the signal is blocked on this
// thread for the guard's lifetime and a SIGPIPE it caused is discarded; the
// write then fails with EPIPE instead.
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t previousMask_;
    bool wasPending_ = false;
};

} // namespace velmora
