#pragma once

#include "model/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What the index can narrow a search to before each row is judged exactly.
struct MessageRowFilter {
    // Texts the row's subject, sender, preview and folder joined by spaces
    // contain, ignoring case; each as the user typed it.
    std::vector<std::string> needles;
    std::optional<std::vector<std::string>> folders; // absent: every folder
    std::optional<Date> notBefore;                   // date >= notBefore
    std::optional<Date> before;                      // date < before
    bool withAttachment = false;
};

} // namespace velmora
