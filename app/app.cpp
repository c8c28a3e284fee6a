#include "app.h"

#include "FrameQTX4720.h"

wxIMPLEMENT_APP(app);

bool app::OnInit()
{
    // wxApp::OnInit is not called: the program takes no command line.
    FrameQTX4720 *frame = new FrameQTX4720(nullptr);
    frame->Show(true);
    return true;
}

int app::OnExit()
{
    return 0;
}
