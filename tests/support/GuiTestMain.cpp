// Entry point of the GUI test executables: a real wx application (under Xvfb when there is no
// display) in which the tests build frames and dialogs and drive them through real events.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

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
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
