#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// GIO reads HOME and XDG_DATA_HOME once per process, so every test of this
// program shares one Bin: a temporary home whose Trash is returned. The first
// call, made before anything is moved to the Bin, sets both variables.
const std::filesystem::path& testBin();

// The contents of every file in the Bin with this name, renamed copies too.
std::vector<std::string> binnedContents(const std::string& name);

} // namespace velmora::testing
