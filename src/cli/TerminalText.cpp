#include "cli/TerminalText.h"

#include <cstdio>

namespace velmora::cli {

std::string terminalSafe(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    char escaped[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        auto next = static_cast<unsigned char>(i + 1 < text.size() ? text[i + 1] : 0);
        if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // A C1 control in UTF-8 (U+0080 to U+009F): CSI and its kin.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
            safe += escaped;
            ++i;
        } else if ((byte >= 0x20 && byte != 0x7f) || byte == '\n' || byte == '\t' || (byte == '\r' && next == '\n')) {
            safe += text[i];
        } else if (byte == '\r') {
            safe += "\\r"; // alone, it would let the rest overwrite the line
        } else {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            safe += escaped;
        }
    }
    return safe;
}

} // namespace velmora::cli
