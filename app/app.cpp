#include "app.h"

#include <cstdio>
#include <cstring>

#include "FrameQTX4720.h"
#include "Version.h"

wxIMPLEMENT_APP_NO_MAIN(app);

// --version is answered before wx starts GTK, so it works without a display (packaging checks,
// scripts over SSH). Every other argument goes to the toolkit as before.
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qtx4720 %s\n", QTX_VERSION);
        return 0;
    }
    return wxEntry(argc, argv);
}

bool app::OnInit()
{
    // wxApp::OnInit is not called: the program takes no command line besides --version.
    // No window of the program handles idle or update-UI events; without these modes wx would
    // send both to each of the hundred controls every time the 10 ms tick wakes the loop.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    FrameQTX4720 *frame = new FrameQTX4720(nullptr);
    frame->Show(true);
    return true;
}

int app::OnExit()
{
    return 0;
}
