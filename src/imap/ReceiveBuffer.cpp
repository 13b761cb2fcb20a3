/*
 * Cuts CR LF lines and counted runs of bytes from the front of the buffered bytes by advancing a
 * start offset, and remembers where a failed line search stopped so that the next one, after more
 * bytes arrive, resumes there.
 */
#include "imap/ReceiveBuffer.h"

#include <algorithm>

namespace velmora {

std::optional<ByteString> ReceiveBuffer::takeLine()
{
    std::size_t position = bytes_.find("\r\n", std::max(start_, searched_));
    if (position == ByteString::npos) {
        // The last byte may be the CR of a CR LF still on its way.
        searched_ = bytes_.empty() ? 0 : bytes_.size() - 1;
        return std::nullopt;
    }
    ByteString line = bytes_.substr(start_, position - start_);
    start_ = position + 2;
    dropConsumed();
    return line;
}

ByteString ReceiveBuffer::take(std::size_t count)
{
    count = std::min(count, size());
    ByteString result;
    // Taking every byte from offset zero moves the storage out instead of copying it.
    if (start_ == 0 && count == bytes_.size()) {
        result = std::move(bytes_);
        bytes_.clear();
    } else {
        result = bytes_.substr(start_, count);
        start_ += count;
    }
    dropConsumed();
    return result;
}

void ReceiveBuffer::dropConsumed()
{
    if (start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    } else if (start_ > 65536 && start_ > bytes_.size() / 2) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
    searched_ = start_;
}

} // namespace velmora
