#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace velmora {

// Where the bytes of one message body go as they arrive, so that no message
// is ever held whole on the way from the server. A stream destroyed before
// finish is abandoned: its bytes are not to be kept.
class IMAPBodyStream {
public:
    virtual ~IMAPBodyStream() = default;
    virtual void write(std::string_view bytes) = 0;
    // The body is complete, and belongs to this UID (one that was asked for).
    virtual void finish(std::int64_t uid) = 0;
};

// Opens the stream for a body of the announced size.
using IMAPBodyStreamOpener = std::function<std::unique_ptr<IMAPBodyStream>(std::int64_t size)>;

} // namespace velmora
