#pragma once

#include "imap/IMAPConnectionError.h"
#include "imap/IMAPSession.h"
#include "support/imap/ConnectionErrorOf.h"
#include "support/imap/ScriptedIMAPServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace velmora::testing {

using namespace std::chrono_literals;

inline const std::string greeting = "* OK [CAPABILITY IMAP4rev1] Scripted server ready\r\n";

// A connected session to a scripted server; short timeouts keep a faulty test fast.
inline std::unique_ptr<IMAPSession> connectTo(const ScriptedIMAPServer& server, std::stop_token stop = {},
    std::chrono::milliseconds readTimeout = 5s)
{
    auto session = std::make_unique<IMAPSession>("127.0.0.1", server.port(), std::move(stop), readTimeout);
    session->connected();
    return session;
}

} // namespace velmora::testing
