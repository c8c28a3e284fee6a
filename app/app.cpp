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
    FrameQTX4720 *frame = new FrameQTX4720(nullptr);
    frame->Show(true);
    return true;
}

int app::OnExit()
{
    return 0;
}
