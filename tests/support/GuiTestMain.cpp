// Entry point of the GUI test executables: a real wx application (under Xvfb when there is no
// display) in which the tests build frames and dialogs and drive them through real events.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {
class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new GuiTestApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot initialise wx (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    // Errors that wx reports through its log go to stderr instead of a blocking box.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int rc = 0;
    {
        // An active loop, so that Pending()/Dispatch() deliver GTK's events to the windows.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        rc = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
