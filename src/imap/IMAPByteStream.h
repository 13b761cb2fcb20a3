#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

using Deadline = std::chrono::steady_clock::time_point;

// What an IMAP conversation runs over: an implicit-TLS connection, or bytes
// replayed from memory when the reply reader is fuzzed. Driven by one thread;
// only cancel() may come from another.
class IMAPByteStream {
public:
    virtual ~IMAPByteStream() = default;

    virtual void open(Deadline deadline, const std::stop_token& stop) = 0;
    // One read of 1 to maximum bytes; empty when the peer closed the stream.
    virtual std::string receive(std::size_t maximum, Deadline deadline, const std::stop_token& stop) = 0;
    virtual void sendAll(std::string_view bytes, Deadline deadline, const std::stop_token& stop) = 0;
    // Ends the stream and wakes a pending wait; safe from any thread.
    virtual void cancel() = 0;
};

} // namespace velmora
