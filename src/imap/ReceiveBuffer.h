#pragma once

#include "model/RemoteMessage.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

// Bytes received but not yet consumed. Lines and literals are cut from the
// front; the consumed prefix is dropped lazily so that cutting many small
// lines from a large buffer stays linear.
class ReceiveBuffer {
public:
    std::size_t size() const { return bytes_.size() - start_; }
    void append(std::string_view bytes) { bytes_.append(bytes); }
    // Makes room for a literal of the given size, so it is not reallocated
    // chunk by chunk.
    void reserve(std::size_t count) { bytes_.reserve(start_ + count); }

    // The bytes before the first CR LF, which is consumed with them; absent
    // when no CR LF is buffered. A bare LF is an ordinary byte.
    std::optional<ByteString> takeLine();
    // The first count bytes (count <= size()).
    ByteString take(std::size_t count);

private:
    void dropConsumed();

    ByteString bytes_;
    std::size_t start_ = 0;    // first unconsumed byte
    std::size_t searched_ = 0; // bytes before this hold no CR LF, so the search resumes here
};

} // namespace velmora
