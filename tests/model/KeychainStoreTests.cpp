/*
 * Tests KeychainStore against the desktop keyring through libsecret. A save followed by another
 * save for the same address must leave one item with the newer secret, and items must be separated
 * by service name. When no secret provider is on the session bus, or no session bus can be
 * reached, the store must throw a KeychainError with the matching status in under two seconds.
 */
#include "model/KeychainStore.h"
#include "model/UUID.h"
#include "support/PrivateBus.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <iostream>

using namespace velmora;
using velmora::testing::ScopedEnvironment;

namespace {

// Each test gets its own service name so runs never see each other's items.
std::string uniqueService()
{
    return "org.velmora.Velmora.test." + UUID::random().text();
}

// Items the keyring holds for one service and address, counted with libsecret itself.
int itemCount(const std::string& service, const std::string& account)
{
    // The table has no destroy functions, so it borrows the c_str of service and account; both
    // outlive it.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, (gpointer) "service", (gpointer) service.c_str());
    g_hash_table_insert(attributes, (gpointer) "account", (gpointer) account.c_str());
    // SECRET_SEARCH_ALL returns every matching item rather than only the first, so duplicates
    // would be counted.
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return count;
}

std::int32_t statusOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KeychainError& error) {
        std::cerr << "keyring: " << error.detail() << "\n";
        return error.status();
    }
    // Returns -1 when nothing was thrown, so a call that wrongly succeeds fails the status
    // comparison too.
    return -1;
}

} // namespace

TEST(KeychainStore, SavingTwiceKeepsOneItemWithTheSecondPassword)
{
    std::string service = uniqueService();
    KeychainStore store(service);
    try {
        store.save("first secret", "ann@example.org");
    } catch (const KeychainError& error) {
        FAIL() << error.description() << " " << error.detail();
    }
    // The second secret contains a non-ASCII letter, so the value must come back as the same UTF-8
    // bytes.
    store.save("second sécret", "ann@example.org");
    EXPECT_EQ(store.read("ann@example.org"), "second sécret");
    EXPECT_EQ(itemCount(service, "ann@example.org"), 1);
    EXPECT_EQ(store.read("bob@example.org"), std::nullopt);
    EXPECT_EQ(KeychainStore(uniqueService()).read("ann@example.org"), std::nullopt) << "items are per service";
}

TEST(KeychainStore, NoProviderFailsFastWithKeychainError)
{
    velmora::testing::PrivateBus bus; // a session bus on which nothing provides secrets
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    auto started = std::chrono::steady_clock::now();
    // The read must fail with noProvider rather than block waiting for a service that never
    // answers.
    EXPECT_EQ(statusOf([] { KeychainStore().read("ann@example.org"); }), KeychainError::noProvider);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(KeychainError(KeychainError::noProvider).description(), "Keyring error (status 2).");
}

TEST(KeychainStore, NoSessionBusFailsFastWithKeychainError)
{
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-session-bus");
    ScopedEnvironment display("DISPLAY", std::nullopt);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(statusOf([] { KeychainStore().save("x", "ann@example.org"); }), KeychainError::noSessionBus);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}
