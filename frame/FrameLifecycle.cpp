#include "FrameQTX4720.h"

#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "AboutDialog.h"
#include "CoreText.h"
#include "HistoryDialog.h"
#include "Resources.h"
#include "Seams.h"
#include "Transfer.h"

namespace {
const char *const HID_LIBRARY_NAME = "AtUsbHid";
constexpr int TICK_MS = 10;
}

FrameQTX4720::FrameQTX4720(wxWindow *parent)
    : MainFrameQTX4720(parent, wxID_ANY, wxT("QTX4720"), wxDefaultPosition, wxSize(500, 600),
                       wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL)
{
    m_modeName.clear();
    m_csvResults.clear();
    m_inReportLengthText.clear();
    m_outReportLengthText.clear();
    m_featureReportLengthText.clear();

    SetIcon(LoadAppIcon());

    SetDisconnectedState();

    m_connected = false;
    m_setupLoaded = false;
    m_channelXActive = false;
    m_channelYActive = false;
    m_autoCalibration = false;
    m_autoCapacitance = false;
    m_measuring = false;
    m_interruptMode = false;
    m_setupCommand = 0;
    m_measureCommand = 0;
    m_measureTarget = 0;
    m_measureCount = 0;
    m_sumX = 0;
    m_sumY = 0;
    m_startupTime = 0;
    m_measureInterval = 0;
    m_averageIndex = 1;
    m_vendorId = 0x03EB;
    m_productId = 0x2013;

    SetStatusBarPane(-1);
    const int widths[3] = {100, 150, -1};
    m_statusBar->SetStatusWidths(3, widths);

    m_textVendorId->SetValue(RegisterText(static_cast<uint16_t>(m_vendorId)));
    m_textProductId->SetValue(RegisterText(static_cast<uint16_t>(m_productId)));

    m_statusBar->SetStatusText(wxT("Disconnected"), 0);
    m_statusBar->SetStatusText(wxT("No Setup data loaded"), 1);
    m_statusBar->SetStatusText(wxGetOsDescription(), 2);

    Seams &seams = CurrentSeams();
    m_hidLibrary = seams.loadLibrary(HID_LIBRARY_NAME);
    if (!m_hidLibrary) {
        ShowError(wxString::Format(wxT("Could not load: %s.dll"), HID_LIBRARY_NAME));
        Close();
    }

    // Runs even when loading failed, and then fails too, so the user sees both boxes.
    m_hidBound = hid::ResolveHidFunctions(m_hidLibrary.get(), m_hid);
    if (!m_hidBound) {
        ShowError(wxT("Could not get USB HID library functions addresses"));
        Close();
    }

    m_timer = new wxTimer(this, wxID_ANY);
    Connect(wxID_ANY, wxEVT_TIMER, wxTimerEventHandler(FrameQTX4720::OnTimer));
    m_timer->StartOnce(TICK_MS);
}

FrameQTX4720::~FrameQTX4720()
{
    Disconnect(wxID_ANY, wxEVT_TIMER, wxTimerEventHandler(FrameQTX4720::OnTimer));
    if (m_timer) {
        delete m_timer;
        m_timer = nullptr;
    }
    if (m_connected && m_hidBound)
        m_hid.closeDevice();
}

void FrameQTX4720::ShowError(const wxString &message)
{
    CurrentSeams().messageBox(message, wxT("ERROR"), wxOK | wxICON_ERROR);
}

bool FrameQTX4720::TransferReport(unsigned char *out, unsigned char *in, unsigned int delayBeforeWrite,
                                  unsigned int delayBeforeRead)
{
    return hid::TransferReport(m_hid, *CurrentSeams().sleeper, out, in, delayBeforeWrite, delayBeforeRead);
}

bool FrameQTX4720::WriteReport(unsigned char *out)
{
    return hid::IsTrue(m_hid.writeData(out));
}

void FrameQTX4720::OnTimer(wxTimerEvent &)
{
    // Without a bound library the frame is closing; no tick may reach the library.
    if (!m_hidBound)
        return;

    TryConnect(m_connected);
    if (!m_connected)
        SetDisconnectedState();

    m_cycleDone = false;
    if (m_measuring) {
        if (!m_interruptMode && m_measureCount < m_measureTarget)
            NormalCycle();
        if (m_interruptMode)
            InterruptCycle();
        if (m_measuring && !m_interruptMode && m_measureCount >= m_measureTarget) {
            PerformStop();
            m_measuring = false;
        }
    }

    if (m_timer)
        m_timer->StartOnce(TICK_MS);
}

void FrameQTX4720::OnNotebookPageChanged(wxNotebookEvent &event)
{
    const int selected = event.GetSelection();
    if (selected < 0 || selected >= static_cast<int>(m_notebook->GetPageCount()))
        return;
    const wxString title = m_notebook->GetPageText(selected);
    if (title == wxT("Info"))
        m_notebook->ChangeSelection(2);
    if (title == wxT("Measure"))
        m_notebook->ChangeSelection(1);
    if (title == wxT("Setup"))
        m_notebook->ChangeSelection(0);
}

void FrameQTX4720::OnMenuExit(wxCommandEvent &)
{
    Destroy();
}

void FrameQTX4720::OnMenuAbout(wxCommandEvent &)
{
    CAboutDialog *dialog = new CAboutDialog(this);
    dialog->ShowModal();
    delete dialog;
}

void FrameQTX4720::OnMenuHistory(wxCommandEvent &)
{
    CHistoryDialog *dialog = new CHistoryDialog(this);
    dialog->ShowModal();
    delete dialog;
}
