#pragma once

#include <CLI/CLI.hpp>

#include <string>

// The manual page and the shell completions, written from the parser's own
// command definitions so they always name every command and option.
namespace velmora::cli {

std::string manualPage(const CLI::App& app, const std::string& version);
std::string bashCompletion(const CLI::App& app);
std::string zshCompletion(const CLI::App& app);

} // namespace velmora::cli
