/*
 * Watches logind's PrepareForSleep signal from a dedicated thread running its own GLib main
 * context, and can hold a delay inhibitor so sleep waits for the client. The constructor starts
 * the thread and waits until it has subscribed or found no bus; the destructor releases the
 * inhibitor, stops the loop and joins. The inhibitor descriptor is shared with callers' threads
 * under the mutex.
 */
#include "platform/SleepWake.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmora::platform {

namespace {
constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* logindPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
} // namespace

struct SleepWakeMonitor::State {
    Handler handler;
    GMainContext* context = g_main_context_new();
    std::atomic<bool> stopping {false};
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::thread thread;

    mutable std::mutex mutex;
    int inhibitor = -1;

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant* parameters, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // The signal carries one boolean, true just before sleep and false after wake; a payload
        // of any other shape is ignored.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        gboolean sleeping = FALSE;
        g_variant_get(parameters, "(b)", &sleeping);
        state->handler(sleeping ? Event::willSleep : Event::didWake);
    }

    // Runs on the monitor's thread, so signal callbacks are dispatched there.
    void listen(std::promise<void>& ready)
    {
        // Made the thread default before subscribing, so GDBus dispatches the signal callback into
        // this context and so onto this thread.
        g_main_context_push_thread_default(context);
        connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (connection) {
            subscription = g_dbus_connection_signal_subscribe(connection, logindName, managerInterface,
                "PrepareForSleep", logindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::onSignal, this, nullptr);
            // A round trip makes sure the bus has the match rule before we report ready.
            GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
        }
        ready.set_value();
        // Without a bus the loop never runs and the thread ends right after reporting ready,
        // leaving isConnected false.
        while (connection && !stopping)
            g_main_context_iteration(context, TRUE);
        if (connection) {
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            g_object_unref(connection);
            connection = nullptr;
        }
        g_main_context_pop_thread_default(context);
    }

    int takeInhibitor()
    {
        GUnixFDList* fds = nullptr;
        // A delay lock: logind holds off sleep until the returned descriptor is closed.
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(connection, logindName, logindPath,
            managerInterface, "Inhibit",
            g_variant_new("(ssss)", "sleep", "Velmora", "Pausing the mail sync before the computer sleeps", "delay"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, nullptr);
        int fd = -1;
        if (reply && fds) {
            gint32 index = 0;
            // The reply holds an index into the attached descriptor list, not the descriptor
            // itself; -1 on any failure lets a later hold try again.
            g_variant_get(reply, "(h)", &index);
            fd = g_unix_fd_list_get(fds, index, nullptr);
        }
        if (reply)
            g_variant_unref(reply);
        if (fds)
            g_object_unref(fds);
        return fd;
    }
};

SleepWakeMonitor::SleepWakeMonitor(Handler handler)
    : state_(std::make_unique<State>())
{
    state_->handler = std::move(handler);
    std::promise<void> ready;
    auto started = ready.get_future();
    // The state is complete before the thread starts, and the wait keeps `ready` alive until the
    // thread has set it, so isConnected is meaningful once construction returns.
    state_->thread = std::thread([this, &ready] { state_->listen(ready); });
    started.wait();
}

SleepWakeMonitor::~SleepWakeMonitor()
{
    // The inhibitor goes first while the connection is still open; the context is released only
    // after join, once no loop uses it.
    setHoldsSleepDelay(false);
    state_->stopping = true;
    g_main_context_wakeup(state_->context);
    state_->thread.join();
    g_main_context_unref(state_->context);
}

bool SleepWakeMonitor::isConnected() const
{
    return state_->connection != nullptr;
}

void SleepWakeMonitor::setHoldsSleepDelay(bool hold)
{
    std::lock_guard lock(state_->mutex);
    if (hold && state_->inhibitor < 0 && state_->connection)
        state_->inhibitor = state_->takeInhibitor();
    if (!hold && state_->inhibitor >= 0) {
        // Closing the descriptor releases the delay and lets the system sleep.
        ::close(state_->inhibitor);
        state_->inhibitor = -1;
    }
}

bool SleepWakeMonitor::holdsSleepDelay() const
{
    std::lock_guard lock(state_->mutex);
    return state_->inhibitor >= 0;
}

} // namespace velmora::platform
