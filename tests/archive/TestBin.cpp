/*
 * Sets up one temporary home for the whole test program, points HOME and XDG_DATA_HOME into it,
 * and returns its Trash folder. binnedContents reads the files trashed under a name from that
 * folder's files directory.
 */
#include "archive/TestBin.h"

#include "platform/FileSystem.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <memory>

namespace velmora::testing {

const std::filesystem::path& testBin()
{
    // A function-local static runs its initializer once, on the first call. Both variables are
    // therefore set once per process, and the folder lives until exit.
    static const std::unique_ptr<TempFolder> home = [] {
        auto folder = std::make_unique<TempFolder>();
        std::filesystem::create_directories(*folder / "data");
        ::setenv("HOME", folder->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*folder / "data").c_str(), 1);
        return folder;
    }();
    static const std::filesystem::path trash = *home / "data" / "Trash";
    return trash;
}

std::vector<std::string> binnedContents(const std::string& name)
{
    std::vector<std::string> contents;
    std::error_code error;
    std::string stem = std::filesystem::path(name).stem().string();
    // The error_code overload lets a Bin with no files folder yet give an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(testBin() / "files", error)) {
        std::string file = entry.path().filename().string();
        // GIO names a second item of the same name "<stem>.2.eml".
        if (file == name || file.starts_with(stem + "."))
            contents.push_back(platform::readFile(entry.path()));
    }
    return contents;
}

} // namespace velmora::testing
