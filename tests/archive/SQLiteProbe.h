#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// A second, plain connection to an index file, to look at what the archive
// wrote and to plant what it must cope with.
class SQLiteProbe {
public:
    explicit SQLiteProbe(const std::filesystem::path& file);
    ~SQLiteProbe();
    SQLiteProbe(const SQLiteProbe&) = delete;
    SQLiteProbe& operator=(const SQLiteProbe&) = delete;

    void execute(const std::string& sql);
    // The first column of every row, as text ("NULL" for NULL).
    std::vector<std::string> column(const std::string& sql);
    std::string value(const std::string& sql);

private:
    sqlite3* handle_ = nullptr;
};

} // namespace velmora::testing
