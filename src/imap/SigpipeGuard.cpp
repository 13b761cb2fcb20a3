/*
 * Blocks SIGPIPE on the calling thread for the guard's lifetime and notes whether one was already
 * pending; on destruction it consumes only a SIGPIPE that arose in the meantime, then restores the
 * earlier mask.
 */
#include "imap/SigpipeGuard.h"

#include <pthread.h>
#include <time.h>

namespace velmora {
namespace {

sigset_t sigpipeSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipePending()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

SigpipeGuard::SigpipeGuard()
{
    sigset_t set = sigpipeSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
    wasPending_ = sigpipePending();
}

SigpipeGuard::~SigpipeGuard()
{
    // A SIGPIPE that was pending before belongs to someone else; leave it.
    if (!wasPending_ && sigpipePending()) {
        sigset_t set = sigpipeSet();
        // A zero timeout makes sigtimedwait take the pending signal and return at once, without
        // blocking.
        timespec noWait {};
        ::sigtimedwait(&set, nullptr, &noWait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

} // namespace velmora
