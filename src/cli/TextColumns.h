#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

// Columns a terminal gives the text: combining marks take none, East Asian
// wide and full-width characters two, everything else one.
std::size_t displayWidth(std::string_view utf8);

// Rows as lines, each column but the last padded to its widest cell, columns
// two spaces apart, every line indented by `indent`; line breaks and tabs in a
// cell become spaces.
std::string alignedColumns(const std::vector<std::vector<std::string>>& rows, std::string_view indent = "");

} // namespace velmora::cli
