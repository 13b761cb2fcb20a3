#pragma once

#include "platform/FileSystem.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// A decision only a person makes. The desktop front end answers with a file
// dialog, the command line with a path argument, tests with a fixed answer.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // One folder, or nothing when the person cancels.
    virtual std::optional<Path> chooseFolder(
        const std::string& title, const std::string& message, const std::string& confirmButton) = 0;
    // Files to open (for example .eml files to import); empty when cancelled.
    virtual std::vector<Path> chooseFiles(
        const std::string& title, const std::string& message, const std::string& confirmButton) = 0;
};

} // namespace velmora::platform
