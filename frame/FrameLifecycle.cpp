#include "FrameQTX4720.h"

#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "About.h"
#include "BoardLibrary.h"
#include "CoreText.h"
#include "VersionHistory.h"
#include "Resources.h"
#include "Seams.h"

FrameQTX4720::FrameQTX4720(wxWindow *parent)
    : MainFrameQTX4720(parent, wxID_ANY, wxT("QTX4720"), wxDefaultPosition, wxSize(500, 600),
                       wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL)
{
    SetIcon(LoadAppIcon());
    // Every way of closing passes here, also the close requests of a failed start below.
    Bind(wxEVT_CLOSE_WINDOW, &FrameQTX4720::OnCloseWindow, this);

    SetDisconnectedState();

    SetStatusBarPane(-1);
    const int widths[3] = {100, 150, -1};
    m_statusBar->SetStatusWidths(3, widths);

    m_textVendorId->SetValue(RegisterText(static_cast<uint16_t>(qtx::VENDOR_ID)));
    m_textProductId->SetValue(RegisterText(static_cast<uint16_t>(qtx::PRODUCT_ID)));

    m_statusBar->SetStatusText(wxT("Disconnected"), 0);
    m_statusBar->SetStatusText(wxT("No Setup data loaded"), 1);
    m_statusBar->SetStatusText(wxGetOsDescription(), 2);

    Seams &seams = CurrentSeams();
    // Binding is tried also when loading failed, and then fails too, so the user sees both boxes.
    m_hidLibrary = qtx::OpenBoardLibrary(seams.loadLibrary, qtx::AfterFailedLoad::Bind);
    if (!m_hidLibrary.Loaded()) {
        ShowError(wxT("Could not load: ") + FromCore(qtx::BOARD_LIBRARY_NAME) + wxT(".dll"));
        Close();
    }
    if (!m_hidLibrary.bound) {
        ShowError(wxT("Could not get USB HID library functions addresses"));
        Close();
    }
    m_engine = std::make_unique<qtx::Engine>(m_hidLibrary.functions, *seams.clock, *seams.sleeper);
    AttachStore();
    AttachPlotFeed();
    m_engine->AddListener(this);
    WatchDevices(true);

    m_timer = new wxTimer(this, wxID_ANY);
    Bind(wxEVT_TIMER, &FrameQTX4720::OnTimer, this);
    m_timer->StartOnce(qtx::Engine::TICK_MS);
}

FrameQTX4720::~FrameQTX4720()
{
    Unbind(wxEVT_TIMER, &FrameQTX4720::OnTimer, this);
    if (m_timer) {
        delete m_timer;
        m_timer = nullptr;
    }
    if (m_busy)
        wxEndBusyCursor();
    WatchDevices(false);
    if (m_hidLibrary.bound)
        m_engine->CloseDevice();
    m_engine->RemoveListener(this);
}

void FrameQTX4720::ShowError(const wxString &message)
{
    CurrentSeams().messageBox(message, wxT("ERROR"), wxOK | wxICON_ERROR);
}

void FrameQTX4720::OnTimer(wxTimerEvent &)
{
    // Without a bound library the frame is closing; no tick may reach the library.
    if (!m_hidLibrary.bound)
        return;

    TryConnect(m_engine->Connected());
    // Whatever of the run or the setup is due; waits are due times, so this returns quickly.
    m_engine->Advance(CurrentSeams().clock->NowMs());

    if (m_timer)
        m_timer->StartOnce(qtx::Engine::TICK_MS);
    // After the next tick is armed: a box shown here leaves the run going.
    PollStore();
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
    Close();
}

void FrameQTX4720::OnCloseWindow(wxCloseEvent &event)
{
    if (m_engine && event.CanVeto() && m_engine->HasUnsavedResults()) {
        const int answer = CurrentSeams().askSaveDiscardCancel(
            wxT("The results have not been saved to a file.\nSave them before closing?"), wxT("QTX4720"));
        if (answer == wxCANCEL) {
            event.Veto();
            return;
        }
        if (answer == wxYES) {
            // Nothing more arrives while the file is chosen and written.
            if (m_engine->Measuring())
                PerformStop();
            if (!SaveResults()) {
                event.Veto();
                return;
            }
        }
    }
    // The window goes and closes the board with it: a run still going ends here, also in the
    // middle of an exchange, since no next run will read what the board still holds.
    if (m_engine && m_engine->Measuring())
        m_engine->Stop();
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
    CVersionHistoryDialog *dialog = new CVersionHistoryDialog(this);
    dialog->ShowModal();
    delete dialog;
}
