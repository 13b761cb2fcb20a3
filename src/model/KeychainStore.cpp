/*
 * Reads and writes app passwords in the Secret Service through libsecret's synchronous calls. Each
 * read or save creates a Deadline whose cancellable is passed to every call. It then connects to
 * the session bus and the service, builds the service and account attributes, and searches for a
 * matching item. read loads that item's secret, while save replaces the secret or creates a new
 * item in the default keyring. fail and statusFor turn each GError into a KeychainError, and small
 * RAII wrappers release the GLib objects and lists on every path, including throws.
 */
#include "model/KeychainStore.h"

#include "model/Text.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {

namespace {

const SecretSchema* passwordSchema()
{
    // Items are matched by the service and account attributes alone, not by the schema name, and
    // the null entry ends the attribute list.
    static const SecretSchema schema = {
        "org.velmora.Velmora.Password",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Cancels every call made with it once the time is up, so a provider that
// never answers cannot hang the caller.
class Deadline {
public:
    // The timer thread waits on changed_ until done_ is set or the timeout passes. Only the
    // timeout case cancels, and that makes every pending call using the cancellable fail with a
    // cancellation error.
    explicit Deadline(std::chrono::milliseconds timeout)
        : timer_([this, timeout] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, timeout, [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        })
    {
    }
    // Setting done_ under the lock and then notifying wakes the timer early, so join returns at
    // once. The cancellable is released only after the thread can no longer touch it.
    ~Deadline()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        timer_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_ = g_cancellable_new();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // This member is declared last so that it starts after cancellable_, mutex_, changed_ and
    // done_ exist, because members are built in declaration order and the thread reads them.
    std::thread timer_;
};

std::int32_t statusFor(const GError* error)
{
    // A cancellation by the Deadline and a D-Bus timeout both read as a provider that did not
    // answer.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT))
        return KeychainError::providerNotAnswering;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED))
        return KeychainError::noProvider;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return KeychainError::keyringLocked;
    return KeychainError::serviceFailure;
}

// Takes ownership of error and frees it before throwing. When a call fails without setting an
// error, the fallback status is used instead.
[[noreturn]] void fail(GError* error, std::int32_t fallback = KeychainError::serviceFailure)
{
    std::int32_t status = error ? statusFor(error) : fallback;
    std::string detail = error ? error->message : "";
    if (error)
        g_error_free(error);
    throw KeychainError(status, detail);
}

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct Attributes {
    GHashTable* table;
    ~Attributes() { g_hash_table_unref(table); }
};

struct Secret {
    SecretValue* value;
    ~Secret() { secret_value_unref(value); }
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    // Only the first match is used, and any further items with the same attributes are ignored.
    SecretItem* first() const { return items ? SECRET_ITEM(items->data) : nullptr; }
};

GObjectPtr<SecretService> connect(GCancellable* cancellable)
{
    GError* error = nullptr;
    // Check the bus first: without one, libsecret would try to autolaunch it.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error));
    if (!bus) {
        std::string detail = error ? error->message : "";
        if (error)
            g_error_free(error);
        throw KeychainError(KeychainError::noSessionBus, detail);
    }
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (!service)
        fail(error);
    return GObjectPtr<SecretService>(service);
}

Attributes attributesFor(const std::string& service, const std::string& account)
{
    return {secret_attributes_build(passwordSchema(), "service", service.c_str(), "account", account.c_str(), nullptr)};
}

ItemList search(SecretService* service, GHashTable* attributes, SecretSearchFlags flags, GCancellable* cancellable)
{
    GError* error = nullptr;
    ItemList list;
    list.items = secret_service_search_sync(service, passwordSchema(), attributes, flags, cancellable, &error);
    if (error)
        fail(error);
    return list;
}

void createItem(SecretService* service, GHashTable* attributes, const std::string& label, SecretValue* value,
    GCancellable* cancellable)
{
    GError* error = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
    // A missing collection with no error means no default keyring exists, which fail would report
    // only as a generic failure.
    if (!collection && !error)
        throw KeychainError(KeychainError::serviceFailure, "no default keyring");
    if (!collection)
        fail(error);
    // Unlocking would prompt; report the locked keyring instead.
    if (secret_collection_get_locked(collection.get()))
        throw KeychainError(KeychainError::keyringLocked);
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), passwordSchema(), attributes, label.c_str(),
        value, SECRET_ITEM_CREATE_NONE, cancellable, &error));
    if (!item)
        fail(error);
}

} // namespace

KeychainStore::KeychainStore(std::string service, std::chrono::milliseconds timeout)
    : service_(std::move(service))
    , timeout_(timeout)
{
}

std::optional<std::string> KeychainStore::read(const std::string& account) const
{
    Deadline deadline(timeout_);
    // The Deadline is declared before everything else here, so it is destroyed last and its
    // cancellable outlives every call that uses it.
    auto service = connect(deadline.cancellable());
    Attributes attributes = attributesFor(service_, account);
    ItemList found = search(service.get(), attributes.table, SECRET_SEARCH_NONE, deadline.cancellable());
    SecretItem* item = found.first();
    if (!item)
        return std::nullopt;
    if (secret_item_get_locked(item))
        throw KeychainError(KeychainError::keyringLocked);
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, deadline.cancellable(), &error))
        fail(error);
    SecretValue* value = secret_item_get_secret(item);
    if (!value)
        throw KeychainError(KeychainError::invalidData);
    Secret secret {value};
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.value, &length);
    std::string password(bytes, length);
    // A stored value that is not valid UTF-8 is reported as no password rather than as an error.
    if (!text::isValidUTF8(password))
        return std::nullopt;
    return password;
}

void KeychainStore::save(const std::string& password, const std::string& account)
{
    Deadline deadline(timeout_);
    auto service = connect(deadline.cancellable());
    Attributes attributes = attributesFor(service_, account);
    Secret secret {secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain")};
    ItemList found = search(service.get(), attributes.table, SECRET_SEARCH_ALL, deadline.cancellable());
    SecretItem* item = found.first();
    // With no existing item, a new one labelled with the account is created in the default
    // keyring. Otherwise the existing item's secret is replaced in place, so saving twice does not
    // add a second item.
    if (!item)
        return createItem(
            service.get(), attributes.table, "Velmora password for " + account, secret.value, deadline.cancellable());
    if (secret_item_get_locked(item))
        throw KeychainError(KeychainError::keyringLocked);
    GError* error = nullptr;
    if (!secret_item_set_secret_sync(item, secret.value, deadline.cancellable(), &error))
        fail(error);
}

} // namespace velmora
