#include "app.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/msgdlg.h>

#include "AssertLog.h"
#include "FileNames.h"
#include "FrameOpen.h"
#include "FrameQTX4720.h"
#include "Seams.h"
#include "StoreSchema.h"
#include "Version.h"

wxIMPLEMENT_APP_NO_MAIN(app);

namespace {

// The command line but the toolkit's own options, as bytes.
std::vector<std::string> &ProgramArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

// --version is answered before wx starts GTK, so it works without a display (packaging checks,
// scripts over SSH). The toolkit's own options go to wx; every other argument, as the bytes it
// is, names runs to open in plot windows: FILE... and --run ID.
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qtx4720 %s\n", QTX_VERSION);
        return 0;
    }
    // Before wx starts, so that an assertion during its start-up is logged too.
    LogWxAssertions();
    ProgramArguments() = TakeProgramArguments(argc, argv);
    return wxEntry(argc, argv);
}

bool app::OnInit()
{
    // wxApp::OnInit is not called: wx's own parser would refuse the runs to open.
    // No window of the program handles idle or update-UI events; without these modes wx would
    // send both to each of the hundred controls every time the 10 ms tick wakes the loop.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    FrameQTX4720 *frame = new FrameQTX4720(nullptr);
    UseRunStoreForPlots(qtx::store::DefaultStorePath());
    frame->Show(true);
    std::string problem;
    if (!OpenFromCommandLine(frame, ProgramArguments(), problem))
        CurrentSeams().messageBox(ShowableText(problem), wxT("QTX4720"), wxOK | wxICON_ERROR);
    return true;
}

int app::OnExit()
{
    return 0;
}
