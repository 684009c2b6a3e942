#include "platform/SleepLock.h"

#include <dbus/dbus.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace vmc::platform {

// The login manager holds the lock for as long as the descriptor it hands out stays open.
struct SleepLock::State {
    std::mutex mutex;
    bool wanted = true;
    int descriptor = -1;
};

namespace {

// One request at a time: a bus that never answers holds one thread of the program, not one per batch.
std::atomic<bool> asking{false};

// The lock's descriptor, or -1. Blocks for as long as the bus takes, connection included.
int askTheLoginManager() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') address = "unix:path=/var/run/dbus/system_bus_socket";
    DBusError error;
    dbus_error_init(&error);
    // Private and unshared: nobody else's connection waits on this one, and a lost bus ends nothing.
    DBusConnection* bus = dbus_connection_open_private(address, &error);
    int descriptor = -1;
    if (bus != nullptr) {
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        DBusMessage* call =
            dbus_bus_register(bus, &error)
                ? dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit")
                : nullptr;
        const char* what = "sleep:idle";
        const char* who = "Vellmoor Movie Converter";
        const char* why = "Converting videos";
        const char* mode = "block";
        if (call != nullptr &&
            dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING,
                                     &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID)) {
            if (DBusMessage* reply =
                    dbus_connection_send_with_reply_and_block(bus, call, DBUS_TIMEOUT_USE_DEFAULT, &error)) {
                if (!dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &descriptor, DBUS_TYPE_INVALID))
                    descriptor = -1;
                dbus_message_unref(reply);
            }
        }
        if (call != nullptr) dbus_message_unref(call);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    dbus_error_free(&error);
    return descriptor;
}

}  // namespace

SleepLock::SleepLock() {
    bool idle = false;
    if (!asking.compare_exchange_strong(idle, true)) return;
    state_ = std::make_shared<State>();
    // The program's signals are handled by its other threads.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        std::thread([state = state_] {
            const int descriptor = askTheLoginManager();
            {
                const std::lock_guard<std::mutex> lock(state->mutex);
                if (descriptor >= 0 && state->wanted) {
                    state->descriptor = descriptor;
                } else if (descriptor >= 0) {
                    ::close(descriptor);  // too late: the batch is over
                }
            }
            asking = false;
        }).detach();
    } catch (const std::system_error&) {
        asking = false;  // no thread: the batch runs without the lock
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

SleepLock::~SleepLock() {
    if (!state_) return;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->wanted = false;
    if (state_->descriptor >= 0) ::close(state_->descriptor);
    state_->descriptor = -1;
}

}  // namespace vmc::platform
