// Runs a piece of work inside a real wx application (under Xvfb when there is no display), the
// way the GUI tests and the GUI benchmarks need it: wx's log goes to stderr instead of a
// blocking box, and an event loop is active so that Pending()/Dispatch() deliver GTK's events.
#pragma once

#include <chrono>
#include <cstdio>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

namespace guitest {

class PlainApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Returns what `work` returns, or 2 when wx cannot start.
template <typename Work> int RunInWxApp(int &argc, char **argv, Work work)
{
    // A virtual X server can refuse a connection for a moment (while it resets after its last
    // client left); the display is tried again for up to two seconds before the tests give up.
    // wx's complaint about a refused display goes to stderr, not into a box shown once it starts.
    bool started = false;
    for (int attempt = 0; attempt < 10 && !started; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxApp::SetInstance(new PlainApp);
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        std::fprintf(stderr, "cannot initialise wx (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int rc = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        rc = work();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}

} // namespace guitest
