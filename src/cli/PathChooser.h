#pragma once

#include "platform/FolderChooser.h"

namespace velmora::cli {

// The command line's answer to a chooser: the path given as an argument.
class PathChooser : public platform::FolderChooser {
public:
    std::optional<platform::Path> folder;
    std::vector<platform::Path> files;

    std::optional<platform::Path> chooseFolder(const std::string&, const std::string&, const std::string&) override
    {
        return folder;
    }
    std::vector<platform::Path> chooseFiles(const std::string&, const std::string&, const std::string&) override
    {
        return files;
    }
};

} // namespace velmora::cli
