// Notifications for the program's windows on Windows. The program hands isMyDeviceNotification
// the lParam of a WM_DEVICECHANGE, but as an unsigned long, which in 64-bit Windows holds only
// the low half of the address: the structure cannot be read from it. So registering a window
// also hooks its thread (WH_CALLWNDPROC, called before the window procedure): the hook reads each
// HID interface notification while its data is valid and keeps the verdict under the low half of
// its lParam, which isMyDeviceNotification then looks up.
#include "DeviceNotification.h"
#include "Protocol.h"
#include "WindowsDeviceEvents.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace atusbhid {

namespace {

struct Registration {
    HWND window;
    HDEVNOTIFY notification;
    DWORD thread;
};

struct ThreadHook {
    DWORD thread;
    HHOOK hook;
    int windows;
};

struct SeenNotification {
    unsigned long value;
    bool board;
};

// Notifications nest at most a little (a box shown while one is handled); a few are enough.
constexpr size_t SEEN_KEPT = 8;

// Two locks: the hook runs inside message delivery, which a registration may cause on the same
// thread, so it never takes the registrations' lock.
std::mutex g_registrationsMutex;
std::vector<Registration> g_registrations;
std::vector<ThreadHook> g_hooks;
std::mutex g_seenMutex;
std::deque<SeenNotification> g_seen;

void Remember(unsigned long value, bool board)
{
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seen.push_back({value, board});
    if (g_seen.size() > SEEN_KEPT)
        g_seen.pop_front();
}

LRESULT CALLBACK SeeDeviceChange(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const auto *sent = reinterpret_cast<const CWPSTRUCT *>(lParam);
        if (sent->message == WM_DEVICECHANGE) {
            // Every one is remembered, so that an older verdict at the same address is not taken
            // for this message's.
            std::string path;
            const bool hid = HidInterfaceChange(sent->wParam, sent->lParam, path);
            if (hid)
                NoteDeviceChange();
            Remember(static_cast<unsigned long>(sent->lParam),
                     hid && InterfacePathNames(path, qtx::VENDOR_ID, qtx::PRODUCT_ID));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Hooks the thread unless it is hooked already; false when Windows refuses.
bool HookThread(DWORD thread)
{
    for (ThreadHook &hooked : g_hooks)
        if (hooked.thread == thread) {
            ++hooked.windows;
            return true;
        }
    const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, SeeDeviceChange, nullptr, thread);
    if (!hook)
        return false;
    g_hooks.push_back({thread, hook, 1});
    return true;
}

void UnhookThread(DWORD thread)
{
    const auto hooked = std::find_if(g_hooks.begin(), g_hooks.end(),
                                     [thread](const ThreadHook &h) { return h.thread == thread; });
    if (hooked == g_hooks.end() || --hooked->windows > 0)
        return;
    UnhookWindowsHookEx(hooked->hook);
    g_hooks.erase(hooked);
}

} // namespace

bool WatchDevicesFor(void *handle)
{
    const HWND window = static_cast<HWND>(handle);
    if (!window || !IsWindow(window))
        return false;
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    // A window of another process could be registered, but its thread cannot be hooked from here.
    if (process != GetCurrentProcessId())
        return false;
    std::lock_guard<std::mutex> lock(g_registrationsMutex);
    for (const Registration &registration : g_registrations)
        if (registration.window == window)
            return true;
    if (!HookThread(thread))
        return false;
    const HDEVNOTIFY notification = RegisterHidInterfaceNotification(window);
    if (!notification) {
        UnhookThread(thread);
        return false;
    }
    g_registrations.push_back({window, notification, thread});
    return true;
}

void UnwatchDevicesFor(void *handle)
{
    const HWND window = static_cast<HWND>(handle);
    std::lock_guard<std::mutex> lock(g_registrationsMutex);
    const auto registration = std::find_if(g_registrations.begin(), g_registrations.end(),
                                           [window](const Registration &r) { return r.window == window; });
    if (registration == g_registrations.end())
        return;
    UnregisterDeviceNotification(registration->notification);
    UnhookThread(registration->thread);
    g_registrations.erase(registration);
}

bool IsBoardNotification(unsigned long value)
{
    std::lock_guard<std::mutex> lock(g_seenMutex);
    for (auto seen = g_seen.rbegin(); seen != g_seen.rend(); ++seen)
        if (seen->value == value)
            return seen->board;
    return false;
}

} // namespace atusbhid
