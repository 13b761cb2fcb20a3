/*
 * Tests SleepWakeMonitor against a fake logind on a private dbus-daemon, with
 * DBUS_SYSTEM_BUS_ADDRESS pointed at that bus. FakeLogind owns the login1 name, counts Inhibit
 * calls, answers each with a pipe's read end, and emits PrepareForSleep on request. EventLog
 * collects the monitor's callbacks under a mutex so the test thread can wait for them. Each test
 * sets things up in the order bus, environment, fake logind, then monitor. The last two tests
 * cover a bus nobody serves and a bus that doesn't exist, where no callback may run.
 */
#include "platform/SleepWake.h"
#include "support/PrivateBus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using velmora::platform::SleepWakeMonitor;
using velmora::testing::PrivateBus;
using velmora::testing::ScopedEnvironment;

namespace {

// Declares only what the monitor uses: Inhibit with four string arguments returning a file
// descriptor, and the boolean PrepareForSleep signal.
const char* managerXML = "<node><interface name='org.freedesktop.login1.Manager'>"
                         "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                         "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
                         "<arg type='h' direction='out'/></method>"
                         "<signal name='PrepareForSleep'><arg type='b'/></signal></interface></node>";

// Owns org.freedesktop.login1 on a private bus: answers Inhibit with a pipe and
// emits PrepareForSleep on request.
class FakeLogind {
public:
    // Connects as a message-bus client and asks for the login1 name, ignoring the reply. It then
    // parses the interface and registers the object on its own thread. The constructor blocks
    // until registration is done, so no call can arrive before the object exists.
    explicit FakeLogind(const std::string& address)
    {
        connection_ = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        info_ = g_dbus_node_info_new_for_xml(managerXML, nullptr);
        // Static, because the vtable must outlive the registration; only method calls are handled.
        static const GDBusInterfaceVTable vtable = {&FakeLogind::onCall, nullptr, nullptr, {}};
        // Method calls are dispatched on the thread-default context of the registering thread: ours.
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_dbus_connection_register_object(
                connection_, "/org/freedesktop/login1", info_->interfaces[0], &vtable, this, nullptr, nullptr);
            {
                std::lock_guard lock(mutex_);
                registered_ = true;
            }
            changed_.notify_all();
            // Each iteration blocks until there is work. The destructor's wakeup lets the loop see
            // stopping_ and end.
            while (!stopping_)
                g_main_context_iteration(context_, TRUE);
            g_main_context_pop_thread_default(context_);
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return registered_; });
    }

    // The thread is joined before info_ and connection_ are released, because its loop uses them.
    ~FakeLogind()
    {
        stopping_ = true;
        g_main_context_wakeup(context_);
        thread_.join();
        g_dbus_node_info_unref(info_);
        g_object_unref(connection_);
        g_main_context_unref(context_);
    }

    void prepareForSleep(bool sleeping)
    {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
        // Flushes so the signal is on the wire before the test starts waiting for events.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

    int inhibitCalls()
    {
        std::lock_guard lock(mutex_);
        return inhibitCalls_;
    }

private:
    // Every method call is treated as Inhibit; the method name isn't checked.
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakeLogind*>(data);
        {
            // Counted before the reply goes out: the caller may ask for the count as soon as it has it.
            std::lock_guard lock(self->mutex_);
            ++self->inhibitCalls_;
        }
        int fds[2];
        if (::pipe(fds) != 0)
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Error", "pipe");
        // The list takes ownership of the read end, and the write end is closed here.
        GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[0], 1);
        ::close(fds[1]);
        // Handle 0 is the index of the read end in the descriptor list sent with the reply.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
        g_object_unref(list);
    }

    // A context of its own for the dispatch thread, so calls are handled there and not on the test
    // thread.
    GMainContext* context_ = g_main_context_new();
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::thread thread_;
    // Atomic because it is written by the destructor and read by the loop thread.
    std::atomic<bool> stopping_ {false};
    // Guards registered_ and inhibitCalls_, which the dispatch thread writes and the test thread
    // reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool registered_ = false;
    int inhibitCalls_ = 0;
};

struct EventLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SleepWakeMonitor::Event> events;

    void add(SleepWakeMonitor::Event event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }

    // Waits at most 5 s and returns whether at least count events have arrived.
    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= count; });
    }
};

} // namespace

TEST(SleepWakeMonitor, DeliversPrepareForSleepEventsAndHoldsADelayInhibitor)
{
    PrivateBus bus;
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    FakeLogind logind(bus.address());
    EventLog log;
    SleepWakeMonitor monitor([&](SleepWakeMonitor::Event event) { log.add(event); });
    ASSERT_TRUE(monitor.isConnected());

    monitor.setHoldsSleepDelay(true);
    monitor.setHoldsSleepDelay(true); // one inhibitor, however often asked
    EXPECT_TRUE(monitor.holdsSleepDelay());
    // Two requests must result in exactly one Inhibit call.
    EXPECT_EQ(logind.inhibitCalls(), 1);

    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    // Both signals must arrive in the order they were sent: sleep, then wake.
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.events,
        (std::vector {SleepWakeMonitor::Event::willSleep, SleepWakeMonitor::Event::didWake}));

    monitor.setHoldsSleepDelay(false);
    EXPECT_FALSE(monitor.holdsSleepDelay());
}

TEST(SleepWakeMonitor, WithoutLogindOrBusThereAreNoEventsAndNoError)
{
    {
        // No owner for login1 on this bus: asking for a delay must not hold one, and the callback
        // must never run.
        PrivateBus bus; // a bus where nobody owns org.freedesktop.login1
        ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
        SleepWakeMonitor monitor([](SleepWakeMonitor::Event) { FAIL(); });
        monitor.setHoldsSleepDelay(true);
        EXPECT_FALSE(monitor.holdsSleepDelay());
    }
}

TEST(SleepWakeMonitor, WithoutSystemBusIsQuiet)
{
    // A bus address that can't be reached leaves the monitor unconnected, without throwing.
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-bus");
    SleepWakeMonitor monitor([](SleepWakeMonitor::Event) { FAIL(); });
    EXPECT_FALSE(monitor.isConnected());
    monitor.setHoldsSleepDelay(true);
    EXPECT_FALSE(monitor.holdsSleepDelay());
}
