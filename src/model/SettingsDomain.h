#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// A per-user key-value settings domain. Values are text; "binary data" keys
// hold the account JSON text.
class SettingsDomain {
public:
    virtual ~SettingsDomain() = default;
    virtual std::optional<std::string> value(const std::string& key) const = 0;
    // False when the value could not be stored; settings callers ignore it.
    virtual bool setValue(const std::string& key, const std::string& value) = 0;
};

// One JSON object in a file, written atomically. Each change re-reads the file
// under an advisory lock, so two processes never lose each other's keys.
class JSONFileSettingsDomain : public SettingsDomain {
public:
    explicit JSONFileSettingsDomain(std::filesystem::path file);

    // $XDG_CONFIG_HOME/velmora/settings.json
    static std::filesystem::path standardFile();

    std::optional<std::string> value(const std::string& key) const override;
    bool setValue(const std::string& key, const std::string& value) override;

private:
    std::filesystem::path file_;
};

} // namespace velmora
