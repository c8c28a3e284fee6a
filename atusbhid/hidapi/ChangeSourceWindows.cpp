// The change source of Windows: a hidden message-only window, on a thread of its own, registered
// for HID device-interface arrivals and removals. A window rather than CM_Register_Notification:
// it is the same WM_DEVICECHANGE path the program's window gets through
// hidRegisterDeviceNotification, it needs nothing newer than the HID API itself, and Wine
// delivers it. Changed() only compares a counter, so the search every 10 ms costs nothing while
// no device comes or goes.
#include "ChangeSource.h"
#include "WindowsDeviceEvents.h"

namespace atusbhid {

namespace {

// How long the window's thread may take to start, and to end when the source goes.
constexpr DWORD THREAD_WAIT_MS = 5000;

LRESULT CALLBACK DeviceChangeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DEVICECHANGE: {
        std::string path;
        if (HidInterfaceChange(wParam, lParam, path))
            NoteDeviceChange();
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&DeviceChangeWindowProc), &module);
    return module;
}

class WindowsChangeSource : public ChangeSource {
public:
    WindowsChangeSource() : m_seen(DeviceChangeCount()) {}
    ~WindowsChangeSource() override
    {
        if (!m_thread)
            return;
        // At the end of the process the thread is already gone and its window with it.
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        WaitForSingleObject(m_thread, THREAD_WAIT_MS);
        CloseHandle(m_thread);
    }
    WindowsChangeSource(const WindowsChangeSource &) = delete;
    WindowsChangeSource &operator=(const WindowsChangeSource &) = delete;

    // False when the window could not be made or registered.
    bool Start()
    {
        m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_ready)
            return false;
        m_thread = CreateThread(nullptr, 0, &WindowsChangeSource::Run, this, 0, nullptr);
        const bool started = m_thread && WaitForSingleObject(m_ready, THREAD_WAIT_MS) == WAIT_OBJECT_0 && m_window;
        CloseHandle(m_ready);
        m_ready = nullptr;
        if (!started && m_thread) {
            WaitForSingleObject(m_thread, THREAD_WAIT_MS);
            CloseHandle(m_thread);
            m_thread = nullptr;
        }
        return started;
    }

    bool Changed() override
    {
        const unsigned long count = DeviceChangeCount();
        if (count == m_seen)
            return false;
        m_seen = count;
        return true;
    }

private:
    static DWORD WINAPI Run(void *self) { return static_cast<WindowsChangeSource *>(self)->Loop(); }

    DWORD Loop()
    {
        const HMODULE module = ThisModule();
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DeviceChangeWindowProc;
        windowClass.hInstance = module;
        windowClass.lpszClassName = DEVICE_CHANGE_WINDOW_CLASS;
        // Every source of the process shares the class.
        if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            SetEvent(m_ready);
            return 1;
        }
        HWND window = CreateWindowExW(0, DEVICE_CHANGE_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
        HDEVNOTIFY notification = window ? RegisterHidInterfaceNotification(window) : nullptr;
        if (!notification) {
            if (window)
                DestroyWindow(window);
            SetEvent(m_ready);
            return 1;
        }
        m_window = window;
        SetEvent(m_ready);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        UnregisterDeviceNotification(notification);
        return 0;
    }

    unsigned long m_seen;
    HANDLE m_ready = nullptr;
    HANDLE m_thread = nullptr;
    HWND m_window = nullptr;
};

} // namespace

std::unique_ptr<ChangeSource> CreateSystemChangeSource()
{
    auto source = std::make_unique<WindowsChangeSource>();
    if (!source->Start())
        return nullptr;
    return source;
}

} // namespace atusbhid
