/*
 * Tests SettingsStore, which reads a current settings domain and falls back to a legacy one. The
 * account list and the archive location are copied into current when they are found only in
 * legacy; an account slot is read from legacy but not copied. Other tests check that the default
 * store writes compact JSON under XDG_CONFIG_HOME, that a corrupt file falls back and can be
 * overwritten, and that two processes writing one file lose no key.
 */
#include "model/SettingsStore.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using velmora::testing::TempFolder;

namespace {

MailAccount account(const std::string& address)
{
    return {UUID::random(), "", address, "imap.example.org", 993, true, {}, {}};
}

struct Domains {
    TempFolder folder;
    // Both domains are files inside the temp folder. currentOnly shares the current domain, so it
    // shows only what was actually written there.
    std::shared_ptr<JSONFileSettingsDomain> current =
        std::make_shared<JSONFileSettingsDomain>(folder / "current" / "settings.json");
    std::shared_ptr<JSONFileSettingsDomain> legacy =
        std::make_shared<JSONFileSettingsDomain>(folder / "legacy" / "settings.json");
    SettingsStore store {current, legacy};
    SettingsStore currentOnly {current, nullptr};
};

} // namespace

TEST(SettingsStore, AccountsFallThroughEmptyListToLegacyAndCopyIt)
{
    Domains d;
    std::vector<MailAccount> fallback {account("default@x.org")};
    EXPECT_EQ(d.store.loadAccounts(fallback), fallback);

    // An empty list in current counts as absent, so the legacy list is used.
    d.current->setValue(SettingsStore::accountsKey, "[]");
    std::vector<MailAccount> legacyList {account("old@x.org")};
    SettingsStore(d.legacy, nullptr).saveAccounts(legacyList);
    EXPECT_EQ(d.store.loadAccounts(fallback), legacyList);
    EXPECT_EQ(d.currentOnly.loadAccounts(fallback), legacyList) << "the legacy list was copied over";

    // Undecodable values in both domains give the fallback rather than an exception.
    d.current->setValue(SettingsStore::accountsKey, "[{\"id\":5}]");
    d.legacy->setValue(SettingsStore::accountsKey, "garbage");
    EXPECT_EQ(d.store.loadAccounts(fallback), fallback);
}

TEST(SettingsStore, AccountSlotIgnoresEmptyAddressAndDoesNotCopyLegacy)
{
    Domains d;
    MailAccount fallback = account("fallback@x.org");
    // An account with an empty address is not treated as stored, so the fallback wins.
    d.store.saveAccount(account(""), SettingsStore::sourceKey);
    EXPECT_EQ(d.store.load(SettingsStore::sourceKey, fallback), fallback);

    MailAccount legacy = account("legacy@x.org");
    SettingsStore(d.legacy, nullptr).saveAccount(legacy, SettingsStore::sourceKey);
    EXPECT_EQ(d.store.load(SettingsStore::sourceKey, fallback), legacy);
    // Unlike the account list, the slot value read from legacy was not copied into current.
    EXPECT_EQ(d.currentOnly.load(SettingsStore::sourceKey, fallback), fallback);

    MailAccount saved = account("me@x.org");
    d.store.saveAccount(saved, SettingsStore::destinationKey);
    EXPECT_EQ(d.store.load(SettingsStore::destinationKey, fallback), saved);
}

TEST(SettingsStore, ArchiveLocationCopiesLegacyValueOnFirstRead)
{
    Domains d;
    EXPECT_EQ(d.store.loadArchiveLocation("/default"), "/default");
    d.legacy->setValue(SettingsStore::archiveLocationKey, "/media/usb/Mail");
    EXPECT_EQ(d.store.loadArchiveLocation("/default"), "/media/usb/Mail");
    // The first read copied the legacy location into current.
    EXPECT_EQ(d.current->value(SettingsStore::archiveLocationKey), "/media/usb/Mail");
    d.store.saveArchiveLocation("/srv/mail");
    EXPECT_EQ(d.currentOnly.loadArchiveLocation("/default"), "/srv/mail");
}

TEST(SettingsStore, StandardStoreLivesInXDGConfigAndIsCompactJSON)
{
    TempFolder folder;
    velmora::testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().string());
    SettingsStore store;
    MailAccount saved = account("me@x.org");
    store.saveAccounts({saved});
    std::string text = platform::readFile(folder / "velmora" / "settings.json");
    auto object = nlohmann::json::parse(text);
    // Accounts are held as one JSON string of the encoded array, not as a nested array.
    EXPECT_EQ(object[SettingsStore::accountsKey], "[" + toJSON(saved).dump() + "]");
    EXPECT_EQ(store.loadAccounts({}), std::vector<MailAccount> {saved});
}

TEST(SettingsStore, UnreadableFileFallsBackInsteadOfFailing)
{
    TempFolder folder;
    // The store must fall back on a corrupt file, and a later save must replace it.
    velmora::testing::writeFile(folder / "settings.json", "{not json");
    SettingsStore store(std::make_shared<JSONFileSettingsDomain>(folder / "settings.json"), nullptr);
    EXPECT_EQ(store.loadArchiveLocation("/default"), "/default");
    store.saveArchiveLocation("/x");
    EXPECT_EQ(store.loadArchiveLocation("/default"), "/x");
}

TEST(SettingsStore, ConcurrentWritersFromTwoProcessesKeepEveryKey)
{
    TempFolder folder;
    auto file = folder / "settings.json";
    constexpr int writes = 40;
    // The child writes 40 child.* keys while the parent writes 40 parent.* keys to the same file;
    // _exit keeps the child from running the test framework's exit handlers.
    pid_t child = ::fork();
    if (child == 0) {
        JSONFileSettingsDomain domain(file);
        for (int i = 0; i < writes; ++i)
            domain.setValue("child." + std::to_string(i), "c");
        ::_exit(0);
    }
    JSONFileSettingsDomain domain(file);
    for (int i = 0; i < writes; ++i)
        domain.setValue("parent." + std::to_string(i), "p");
    int status = 0;
    ::waitpid(child, &status, 0);
    auto object = nlohmann::json::parse(platform::readFile(file));
    // 80 keys means no read-modify-write by one process overwrote the other's keys.
    EXPECT_EQ(object.size(), 2u * writes);
}
