// Windows only: the board library registers the window for WM_DEVICECHANGE on HID devices, and
// when one names the board the link is checked at once instead of at the next tick.
#include "FrameQTX4720.h"

#include <wx/msw/wrapwin.h>

void FrameQTX4720::WatchDevices(bool watch)
{
    if (!m_hidLibrary.bound)
        return;
    if (watch)
        m_engine->WatchDevices(GetHWND());
    else
        m_engine->UnwatchDevices(GetHWND());
}

WXLRESULT FrameQTX4720::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam)
{
    // The library reads the message's data while it is delivered; an unsigned long is what its
    // interface takes.
    if (message == WM_DEVICECHANGE && m_hidLibrary.bound && m_engine &&
        m_engine->IsBoardNotification(static_cast<unsigned long>(lParam)))
        TryConnect(m_engine->Connected());
    return MainFrameQTX4720::MSWWindowProc(message, wParam, lParam);
}
