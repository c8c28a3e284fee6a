// Pictures of the main window's three pages and of the plot window, to check the layout without
// a board: writes setup.png, measure.png, info.png and plot.png (a made-up run of two channels)
// into the directory given as the only argument
// (default build/screenshots). Needs a display; scripts/screenshot supplies a virtual one.
#include "MainFrameQTX4720.h"
#include "PlotFrame.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

// How long a newly selected page gets to paint before it is captured.
const int PAINT_DELAY_MS = 400;

const char *const PAGE_FILES[] = {"setup.png", "measure.png", "info.png"};

class ScreenshotFrame : public MainFrameQTX4720 {
public:
    ScreenshotFrame() : MainFrameQTX4720(nullptr, wxID_ANY, wxT("QTX4720"))
    {
        // The program disables the pages until a board connects; show them as a user works with them.
        for (size_t i = 0; i < m_notebook->GetPageCount(); ++i)
            m_notebook->GetPage(i)->Enable(true);
    }

    void SelectPage(size_t index) { m_notebook->ChangeSelection(index); }
    size_t PageCount() const { return m_notebook->GetPageCount(); }
};

// Three minutes of readings every 0.5 s: channel X drifting up with a step, Y flat and noisier.
void FillDemoRun(PlotFrame &plot)
{
    std::mt19937 random(4720);
    std::normal_distribution<double> noise(0.0, 1.2);
    for (int i = 0; i < 360; ++i) {
        qtx::Reading r;
        r.measure = i + 1;
        r.elapsedS = i * 0.5;
        r.hasY = true;
        r.rawX = static_cast<uint16_t>(std::lround(2298 + i * 0.08 + (i >= 200 ? 40 : 0) + noise(random)));
        r.rawY = static_cast<uint16_t>(std::lround(2148 + 2.5 * noise(random)));
        r.pfX = (r.rawX - 2048) / 500.0;
        r.pfY = (r.rawY - 2048) / 500.0;
        plot.AddReading(r);
    }
    plot.RedrawNow();
}

} // namespace

class ScreenshotApp : public wxApp {
public:
    bool OnInit() override
    {
        m_directory = argc > 1 ? argv[1] : wxString(wxT("build/screenshots"));
        if (!wxFileName::Mkdir(m_directory, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
            fprintf(stderr, "screenshot: cannot create %s\n", static_cast<const char *>(m_directory.utf8_str()));
            return false;
        }
        wxImage::AddHandler(new wxPNGHandler);

        m_frame = new ScreenshotFrame;
        m_frame->Show();
        m_timer.Bind(wxEVT_TIMER, &ScreenshotApp::OnTick, this);
        m_timer.StartOnce(PAINT_DELAY_MS);
        return true;
    }

    int OnRun() override
    {
        wxApp::OnRun();
        return m_failed ? 1 : 0;
    }

private:
    // Each tick captures the page shown now, then selects the next one and waits for it to paint.
    void OnTick(wxTimerEvent &)
    {
        const bool captured = m_plot ? Capture(m_plot, wxFileName(m_directory, wxT("plot.png")).GetFullPath())
                                     : Capture(m_frame, wxFileName(m_directory, PAGE_FILES[m_page]).GetFullPath());
        if (!captured)
            m_failed = true;
        if (m_plot) {
            m_frame->Destroy();
            return;
        }
        if (++m_page < m_frame->PageCount()) {
            m_frame->SelectPage(m_page);
            m_frame->Update();
            m_timer.StartOnce(PAINT_DELAY_MS);
            return;
        }
        if (!m_plot) {
            m_plot = new PlotFrame(m_frame);
            m_plot->SetClientSize(980, 520);
            FillDemoRun(*m_plot);
            m_plot->Show();
            m_timer.StartOnce(PAINT_DELAY_MS);
            return;
        }
        m_frame->Destroy();
    }

    // The frame's client area is the notebook with its tabs. The screen itself is no use here:
    // under GTK 3 reading it back keeps returning the first picture taken.
    bool Capture(wxWindow *window, const wxString &path)
    {
        const wxSize size = window->GetClientSize();
        wxBitmap bitmap(size);
        {
            wxMemoryDC memory(bitmap);
            wxClientDC client(window);
            if (!memory.Blit(0, 0, size.x, size.y, &client, 0, 0)) {
                fprintf(stderr, "screenshot: cannot read the window\n");
                return false;
            }
        }
        if (!bitmap.SaveFile(path, wxBITMAP_TYPE_PNG)) {
            fprintf(stderr, "screenshot: cannot write %s\n", static_cast<const char *>(path.utf8_str()));
            return false;
        }
        printf("%s\n", static_cast<const char *>(path.utf8_str()));
        return true;
    }

    wxString m_directory;
    ScreenshotFrame *m_frame = nullptr;
    PlotFrame *m_plot = nullptr;
    wxTimer m_timer;
    size_t m_page = 0;
    bool m_failed = false;
};

wxIMPLEMENT_APP(ScreenshotApp);
