#pragma once

#include "model/Date.h"
#include "model/RemoteMessage.h"

#include <string>
#include <vector>

namespace velmora {

// Reads the reply to one header FETCH, whose header blocks arrive as literals
// and are read here as ordinary lines (the literal's count is never used).
struct IMAPHeaderBatchParser {
    IMAPHeaderBatchParser() = delete;

    // One header for every FETCH line that names a UID, with the Subject,
    // From and Date lines that follow it; "(No subject)", "Unknown sender"
    // and `now` stand in for a missing field. Only the first line of a
    // folded field is used.
    static std::vector<RemoteMessageHeader> headers(const std::vector<std::string>& lines, const std::string& folder, Date now);
};

} // namespace velmora
