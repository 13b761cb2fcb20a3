#pragma once

#include <string>
#include <string_view>

namespace velmora::cli {

// Text from mail and servers as a terminal may show it: control characters,
// escape sequences and C1 controls appear escaped (\x1b, \r, \u009b) instead
// of acting on the terminal (moving the cursor, setting the title, writing
// the clipboard). Line breaks (LF, CR LF) and tabs stay.
std::string terminalSafe(std::string_view text);

} // namespace velmora::cli
