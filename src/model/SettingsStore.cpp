/*
 * Reads and writes the account list, the single-account slots and the archive location as JSON
 * text in a SettingsDomain. It tries the main domain first, then an optional legacy domain, then
 * the caller's fallback. The helpers treat a null domain, a missing key, non-array or unparsable
 * text, or an Error from decoding as nothing stored, so bad stored data falls through instead of
 * escaping. A value found only in the legacy domain is copied into the main domain by loadAccounts
 * and loadArchiveLocation, so later reads stop consulting it; load() and loadAccountID never copy.
 */
#include "model/SettingsStore.h"

#include "model/JSONDecoding.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

std::optional<std::vector<MailAccount>> decodeAccounts(const SettingsDomain* domain)
{
    // A null domain is the absent legacy domain; it reads as nothing stored.
    if (!domain)
        return std::nullopt;
    auto text = domain->value(SettingsStore::accountsKey);
    if (!text)
        return std::nullopt;
    try {
        auto value = jsonio::parse(*text);
        if (!value.is_array())
            return std::nullopt;
        std::vector<MailAccount> accounts;
        for (const auto& item : value)
            accounts.push_back(mailAccountFromJSON(item));
        // An empty stored array counts as no accounts, so the caller falls through to the legacy
        // domain or the fallback instead of getting an empty list.
        if (accounts.empty())
            return std::nullopt;
        return accounts;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The account stored under the key, whatever its address.
std::optional<MailAccount> decodeStoredAccount(const SettingsDomain* domain, const std::string& key)
{
    if (!domain)
        return std::nullopt;
    auto text = domain->value(key);
    if (!text)
        return std::nullopt;
    try {
        return mailAccountFromJSON(jsonio::parse(*text));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The same, ignoring an account without an address.
std::optional<MailAccount> decodeAccount(const SettingsDomain* domain, const std::string& key)
{
    auto account = decodeStoredAccount(domain, key);
    // An empty address makes the slot count as unset, so load() moves on to the next domain or the
    // fallback.
    if (account && account->emailAddress.empty())
        return std::nullopt;
    return account;
}

std::string encodeAccounts(const std::vector<MailAccount>& accounts)
{
    auto array = nlohmann::json::array();
    for (const auto& account : accounts)
        array.push_back(toJSON(account));
    return array.dump();
}

} // namespace

SettingsStore::SettingsStore()
    : SettingsStore(std::make_shared<JSONFileSettingsDomain>(JSONFileSettingsDomain::standardFile()), nullptr)
{
}

SettingsStore::SettingsStore(std::shared_ptr<SettingsDomain> defaults, std::shared_ptr<SettingsDomain> legacyDefaults)
    : defaults_(std::move(defaults))
    , legacyDefaults_(std::move(legacyDefaults))
{
}

std::vector<MailAccount> SettingsStore::loadAccounts(const std::vector<MailAccount>& fallback) const
{
    if (auto accounts = decodeAccounts(defaults_.get()))
        return *accounts;
    if (auto accounts = decodeAccounts(legacyDefaults_.get())) {
        // Copies the legacy list into the main domain so the next load finds it there; the write's
        // result is ignored and the list is returned either way.
        saveAccounts(*accounts);
        return *accounts;
    }
    return fallback;
}

void SettingsStore::saveAccounts(const std::vector<MailAccount>& accounts) const
{
    // defaults_ is dereferenced unchecked here and in the other savers, so it must not be null;
    // only legacyDefaults_ may be. A failed write is ignored.
    defaults_->setValue(accountsKey, encodeAccounts(accounts));
}

MailAccount SettingsStore::load(const std::string& key, const MailAccount& fallback) const
{
    if (auto account = decodeAccount(defaults_.get(), key))
        return *account;
    if (auto account = decodeAccount(legacyDefaults_.get(), key))
        return *account;
    return fallback;
}

std::optional<UUID> SettingsStore::loadAccountID(const std::string& key) const
{
    // Only the main domain is asked, and decodeStoredAccount keeps an account even with an empty
    // address.
    if (auto account = decodeStoredAccount(defaults_.get(), key))
        return account->id;
    return std::nullopt;
}

void SettingsStore::saveAccount(const MailAccount& account, const std::string& key) const
{
    defaults_->setValue(key, toJSON(account).dump());
}

std::filesystem::path SettingsStore::loadArchiveLocation(const std::filesystem::path& fallback) const
{
    // An empty stored path counts as unset, as it does in the legacy domain below.
    if (auto location = defaults_->value(archiveLocationKey); location && !location->empty())
        return *location;
    if (legacyDefaults_) {
        if (auto location = legacyDefaults_->value(archiveLocationKey); location && !location->empty()) {
            defaults_->setValue(archiveLocationKey, *location);
            return *location;
        }
    }
    return fallback;
}

void SettingsStore::saveArchiveLocation(const std::filesystem::path& folder) const
{
    defaults_->setValue(archiveLocationKey, folder.string());
}

} // namespace velmora
