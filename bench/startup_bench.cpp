// Start-up to the first idle event and peak resident memory of the program's main frame, or of a
// bare frame of the same size with a notebook of three pages and a three-field status bar. Both
// come from this one executable, so they load the same libraries.
//
// Usage: QTX_BENCH_SPAWN_NS=$(date +%s%N) bench_startup frame|bare
// Prints "<milliseconds since spawn> <peak RSS in KiB>" at the first idle event and exits.
// The frame loads libAtUsbHid.so by name like the program: put one on LD_LIBRARY_PATH.
//
// bench_startup ticker: the bare frame with a 10 ms one-shot timer re-armed on every tick and
// nothing else, running until killed: the floor of the program's idle CPU.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

#include "FrameQTX4720.h"

namespace {

long long RealtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void ShowBareFrame()
{
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, wxT("bare"), wxDefaultPosition, wxSize(500, 600),
                                 wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL);
    wxNotebook *notebook = new wxNotebook(frame, wxID_ANY);
    for (const wxChar *title : {wxT("Setup"), wxT("Measure"), wxT("Info")})
        notebook->AddPage(new wxPanel(notebook), title);
    frame->CreateStatusBar(3);
    frame->Show(true);
}

class StartupApp : public wxApp {
public:
    bool OnInit() override
    {
        const wxString mode = argc > 1 ? argv[1] : wxString();
        if (mode == wxT("frame")) {
            (new FrameQTX4720(nullptr))->Show(true);
        } else if (mode == wxT("bare")) {
            ShowBareFrame();
        } else if (mode == wxT("ticker")) {
            ShowBareFrame();
            m_ticker = new wxTimer(this);
            Bind(wxEVT_TIMER, [this](wxTimerEvent &) { m_ticker->StartOnce(TICK_MS); });
            m_ticker->StartOnce(TICK_MS);
            return true;
        } else {
            std::fprintf(stderr, "usage: bench_startup frame|bare|ticker\n");
            return false;
        }
        Bind(wxEVT_IDLE, &StartupApp::OnFirstIdle, this);
        return true;
    }

private:
    static constexpr int TICK_MS = 10;
    wxTimer *m_ticker = nullptr;

    void OnFirstIdle(wxIdleEvent &)
    {
        const char *spawn = std::getenv("QTX_BENCH_SPAWN_NS");
        const double ms = spawn ? (RealtimeNs() - std::atoll(spawn)) / 1e6 : -1.0;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.3f %ld\n", ms, usage.ru_maxrss);
        std::fflush(stdout);
        // The figures are taken; tearing the windows down would only add noise.
        std::_Exit(0);
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(StartupApp);

int main(int argc, char **argv)
{
    return wxEntry(argc, argv);
}
