#pragma once

#include "model/MailAccount.h"
#include "model/SettingsDomain.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// The configured accounts, the source and destination account slots and the
// archive location. Never fails: unreadable values fall back.
class SettingsStore {
public:
    static constexpr const char* sourceKey = "velmora.sourceAccount";
    static constexpr const char* destinationKey = "velmora.destinationAccount";
    static constexpr const char* accountsKey = "velmora.accounts";
    static constexpr const char* archiveLocationKey = "velmora.archiveLocation";

    // The standard domain in the user's configuration folder; Linux has no
    // legacy domain.
    SettingsStore();
    SettingsStore(std::shared_ptr<SettingsDomain> defaults, std::shared_ptr<SettingsDomain> legacyDefaults);

    std::vector<MailAccount> loadAccounts(const std::vector<MailAccount>& fallback) const;
    void saveAccounts(const std::vector<MailAccount>& accounts) const;
    MailAccount load(const std::string& key, const MailAccount& fallback) const;
    void saveAccount(const MailAccount& account, const std::string& key) const;
    // The id of the account stored under `key`, even one that load() ignores
    // for its empty address: a preset account keeps the id it was saved with.
    std::optional<UUID> loadAccountID(const std::string& key) const;
    std::filesystem::path loadArchiveLocation(const std::filesystem::path& fallback) const;
    void saveArchiveLocation(const std::filesystem::path& folder) const;

private:
    std::shared_ptr<SettingsDomain> defaults_;
    std::shared_ptr<SettingsDomain> legacyDefaults_; // may be null
};

} // namespace velmora
