// The Windows side of the hidapi board library without a board: the built AtUsbHid.dll loaded as
// the program loads it, WM_DEVICECHANGE delivered to a window that registered for it, and the
// library's own hidden window. Under Wine there is no HID device at all.
#include "ChangeSource.h"
#include "DeviceNotification.h"
#include "Os.h"
#include "WindowsDeviceEvents.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr unsigned BOARD_VID = 0x03EB;
constexpr unsigned BOARD_PID = 0x2013;
// GUID_DEVINTERFACE_HID, the class HidD_GetHidGuid gives.
constexpr GUID HID_CLASS = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr GUID OTHER_CLASS = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
const std::wstring BOARD_PATH = L"\\\\?\\HID#VID_03EB&PID_2013#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::wstring MOUSE_PATH = L"\\\\?\\HID#VID_046D&PID_C077#7&2b3c4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A device-interface broadcast as Windows sends it: the structure, its name running past it.
class Broadcast {
public:
    Broadcast(const GUID &interfaceClass, const std::wstring &name)
        : m_bytes(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t))
    {
        DEV_BROADCAST_DEVICEINTERFACE_W header{};
        header.dbcc_size = static_cast<DWORD>(m_bytes.size());
        header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        header.dbcc_classguid = interfaceClass;
        std::memcpy(m_bytes.data(), &header, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
        std::memcpy(m_bytes.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name), name.c_str(),
                    (name.size() + 1) * sizeof(wchar_t));
    }
    LPARAM Data() { return reinterpret_cast<LPARAM>(m_bytes.data()); }

private:
    std::vector<unsigned char> m_bytes;
};

// A hidden window that asks `isMine` about each WM_DEVICECHANGE, as the program's window does,
// passing the message's data as an unsigned long.
class ProbeWindow {
public:
    using IsMine = int (*)(unsigned long);

    explicit ProbeWindow(IsMine isMine)
    {
        s_isMine = isMine;
        s_answers.clear();
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QTX4720.Test.Probe";
        RegisterClassExW(&windowClass);
        m_window = CreateWindowExW(0, windowClass.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                   nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~ProbeWindow() { DestroyWindow(m_window); }
    HWND Handle() const { return m_window; }

    // What the window's procedure was told about one message.
    int Send(WPARAM event, LPARAM data)
    {
        s_answers.clear();
        SendMessageW(m_window, WM_DEVICECHANGE, event, data);
        return s_answers.size() == 1 ? s_answers.front() : -1;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DEVICECHANGE) {
            s_answers.push_back(s_isMine(static_cast<unsigned long>(lParam)) & 0xFF);
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static IsMine s_isMine;
    static std::vector<int> s_answers;
    HWND m_window = nullptr;
};

ProbeWindow::IsMine ProbeWindow::s_isMine = nullptr;
std::vector<int> ProbeWindow::s_answers;

// The hidden window of a change source made in this program, not the one AtUsbHid.dll's board
// made (same class, other module); null when there is none.
HWND SourceWindow()
{
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, atusbhid::DEVICE_CHANGE_WINDOW_CLASS, nullptr); window;
         window = FindWindowExW(HWND_MESSAGE, window, atusbhid::DEVICE_CHANGE_WINDOW_CLASS, nullptr))
        if (reinterpret_cast<HMODULE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)) == GetModuleHandleW(nullptr))
            return window;
    return nullptr;
}

class WindowsLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_library = qtx::os::LoadLibraryFile(QTX_HIDAPI_LIBRARY);
        ASSERT_NE(m_library, nullptr) << QTX_HIDAPI_LIBRARY;
    }
    template <typename Function> Function Entry(const char *name)
    {
        return reinterpret_cast<Function>(qtx::os::LibrarySymbol(m_library, name));
    }
    // Left loaded: its board object lives until the process ends, as in the program.
    void *m_library = nullptr;
};

// The names in a loaded module's export directory.
std::set<std::string> ExportedNames(void *library)
{
    const auto *base = static_cast<const unsigned char *>(library);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (entry.Size == 0)
        return names;
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    const auto *nameOffsets = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char *>(base + nameOffsets[i]));
    return names;
}

// hidapi's archive marks its own functions for export; none of them may leave the library.
TEST_F(WindowsLibrary, ExportsExactlyTheElevenEntryPoints)
{
    const std::set<std::string> expected = {
        "findHidDevice", "closeDevice", "writeData", "readData",
        "getInputReportLength", "getOutputReportLength", "getFeatureReportLength", "setFeature",
        "hidRegisterDeviceNotification", "hidUnregisterDeviceNotification", "isMyDeviceNotification"};
    EXPECT_EQ(ExportedNames(m_library), expected);
}

TEST_F(WindowsLibrary, FindsNoBoardWhereThereIsNone)
{
    auto find = Entry<int (*)(unsigned, unsigned)>("findHidDevice");
    auto close = Entry<void (*)()>("closeDevice");
    auto read = Entry<int (*)(unsigned char *)>("readData");
    auto write = Entry<int (*)(unsigned char *)>("writeData");
    auto inLength = Entry<int (*)()>("getInputReportLength");
    ASSERT_TRUE(find && close && read && write && inLength);
    unsigned char report[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(find(BOARD_VID, BOARD_PID) & 0xFF, 0);
    EXPECT_EQ(write(report) & 0xFF, 0);
    EXPECT_EQ(read(report) & 0xFF, 0);
    EXPECT_EQ(report[0], 1) << "a failed read leaves the buffer alone";
    EXPECT_EQ(inLength(), 0);
    close();
    close();
}

TEST_F(WindowsLibrary, TellsTheBoardsNotificationsToARegisteredWindow)
{
    auto registerWindow = Entry<int (*)(void *)>("hidRegisterDeviceNotification");
    auto unregisterWindow = Entry<void (*)(void *)>("hidUnregisterDeviceNotification");
    auto isMine = Entry<int (*)(unsigned long)>("isMyDeviceNotification");
    ASSERT_TRUE(registerWindow && unregisterWindow && isMine);
    ProbeWindow probe(isMine);
    ASSERT_NE(probe.Handle(), nullptr);
    EXPECT_EQ(registerWindow(nullptr) & 0xFF, 0);

    ASSERT_EQ(registerWindow(probe.Handle()) & 0xFF, 1);
    EXPECT_EQ(registerWindow(probe.Handle()) & 0xFF, 1) << "registering again changes nothing";
    Broadcast board(HID_CLASS, BOARD_PATH), mouse(HID_CLASS, MOUSE_PATH), otherClass(OTHER_CLASS, BOARD_PATH);
    EXPECT_EQ(probe.Send(DBT_DEVICEARRIVAL, board.Data()), 1);
    EXPECT_EQ(probe.Send(DBT_DEVICEREMOVECOMPLETE, board.Data()), 1);
    EXPECT_EQ(probe.Send(DBT_DEVICEARRIVAL, mouse.Data()), 0);
    EXPECT_EQ(probe.Send(DBT_DEVICEARRIVAL, otherClass.Data()), 0);
    EXPECT_EQ(probe.Send(DBT_DEVICEQUERYREMOVE, board.Data()), 0) << "only arrivals and removals";
    EXPECT_EQ(probe.Send(DBT_DEVNODES_CHANGED, 0), 0);
    EXPECT_EQ(isMine(0) & 0xFF, 0);

    unregisterWindow(probe.Handle());
    unregisterWindow(probe.Handle());
    Broadcast again(HID_CLASS, BOARD_PATH);
    EXPECT_EQ(probe.Send(DBT_DEVICEARRIVAL, again.Data()), 0) << "no longer registered";
}

TEST(WindowsChangeSource, ReportsHidInterfacesComingAndGoing)
{
    std::unique_ptr<atusbhid::ChangeSource> source = atusbhid::CreateSystemChangeSource();
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->Changed());
    const HWND hidden = SourceWindow();
    ASSERT_NE(hidden, nullptr);

    Broadcast board(HID_CLASS, BOARD_PATH), otherClass(OTHER_CLASS, BOARD_PATH);
    SendMessageW(hidden, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, board.Data());
    SendMessageW(hidden, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, board.Data());
    EXPECT_TRUE(source->Changed()) << "one rescan covers both";
    EXPECT_FALSE(source->Changed());
    SendMessageW(hidden, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, otherClass.Data());
    EXPECT_FALSE(source->Changed());

    // What the program's registered window is sent counts too: its check at once then finds
    // the board even before the hidden window has heard of it.
    ProbeWindow probe([](unsigned long value) { return int(atusbhid::IsBoardNotification(value)); });
    ASSERT_TRUE(atusbhid::WatchDevicesFor(probe.Handle()));
    EXPECT_EQ(probe.Send(DBT_DEVICEARRIVAL, board.Data()), 1);
    EXPECT_TRUE(source->Changed());
    atusbhid::UnwatchDevicesFor(probe.Handle());

    source.reset();
    EXPECT_EQ(SourceWindow(), nullptr) << "the hidden window goes with its source";
}

} // namespace
