// The plot window: what it draws (pixels of each trace's colour where the data is, the limit
// band, the detection, a trace zoomed far in), its exports as real PNG, SVG and PDF files and the
// tidy CSV, the mouse and buttons on its view, the statistics panel, how the main window feeds
// it (Reset, a new Start, opened after a run, one instance), and the runs it opens: every
// format at once, and failed opens that leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/tglbtn.h>
#include <wx/weakref.h>
#include <wx/xml/xml.h>

#include "FrameHarness.h"
#include "FrameOpen.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "PlotFrame.h"
#include "PlotExport.h"
#include "ProcessIdentity.h"
#include "ResultsFile.h"
#include "RunRecorder.h"
#include "ScratchDir.h"
#include "StoreWriter.h"
#include "TidyFormats.h"

namespace {

const int WIDTH = 800;
const int HEIGHT = 500;

struct Rgb {
    int r, g, b;
};
const Rgb BLUE{31, 119, 180};   // channel X
const Rgb ORANGE{255, 127, 14}; // channel Y
const Rgb RED{204, 0, 0};       // detection

bool Near(const wxImage &image, int x, int y, const Rgb &c, int tolerance)
{
    return std::abs(image.GetRed(x, y) - c.r) <= tolerance && std::abs(image.GetGreen(x, y) - c.g) <= tolerance &&
           std::abs(image.GetBlue(x, y) - c.b) <= tolerance;
}

// A pixel of that colour within `radius` of (x, y).
bool ColourAround(const wxImage &image, double x, double y, const Rgb &c, int radius = 3, int tolerance = 40)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = static_cast<int>(std::lround(x)) + dx;
            const int py = static_cast<int>(std::lround(y)) + dy;
            if (px >= 0 && py >= 0 && px < image.GetWidth() && py < image.GetHeight() &&
                Near(image, px, py, c, tolerance))
                return true;
        }
    return false;
}

double Px(const ChartGeometry &g, double t) { return g.left + (t - g.window.time.low) * g.PixelsPerSecond(); }
double Py(const ChartGeometry &g, double pf) { return g.top + (g.window.pf.high - pf) * g.PixelsPerPf(); }

// A known run: X rises from 0 to 1 pF over 10 s, Y stays at -0.5 pF, both with a zigzag of
// 0.004 pF (about a pixel: cairo joins segments of one slope into one, which would leave the
// vector files nothing to find).
qtx::Reading At(int i, qtx::Reading::Kind kind = qtx::Reading::Kind::Result)
{
    qtx::Reading r;
    r.kind = kind;
    r.measure = kind == qtx::Reading::Kind::Result ? i + 1 : 0;
    r.elapsedS = i * 0.1;
    r.utcMs = 1797000000000 + i * 100;
    r.hasY = true;
    const double zigzag = i % 2 ? 0.002 : -0.002;
    r.pfX = i / 100.0 + zigzag;
    r.rawX = static_cast<uint16_t>(2048 + i * 5);
    r.pfY = -0.5 + zigzag;
    r.rawY = 1798;
    return r;
}

void FillKnownRun(PlotFrame &plot, int count = 101)
{
    for (int i = 0; i < count; ++i)
        plot.AddReading(At(i));
}

wxWindow *Control(PlotFrame *plot, const wxString &label)
{
    wxWindow *window = wxWindow::FindWindowByLabel(label, plot);
    EXPECT_NE(window, nullptr) << label;
    return window;
}

void Press(PlotFrame *plot, const wxString &label)
{
    auto *button = dynamic_cast<wxButton *>(Control(plot, label));
    ASSERT_NE(button, nullptr);
    guitest::Click(button);
}

void Switch(PlotFrame *plot, const wxString &label, bool on)
{
    auto *toggle = dynamic_cast<wxToggleButton *>(Control(plot, label));
    ASSERT_NE(toggle, nullptr);
    toggle->SetValue(on);
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, toggle->GetId());
    event.SetEventObject(toggle);
    event.SetInt(on ? 1 : 0);
    toggle->ProcessWindowEvent(event);
}

wxMouseEvent Mouse(wxEventType type, wxWindow *canvas, int x, int y)
{
    wxMouseEvent event(type);
    event.SetEventObject(canvas);
    event.SetPosition(wxPoint(x, y));
    return event;
}

// Every stream of a PDF inflated and joined: cairo compresses the page's drawing operators.
std::string PdfStreams(const std::string &pdf)
{
    std::string out;
    size_t at = 0;
    while ((at = pdf.find("stream", at)) != std::string::npos) {
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) {
            at += 6;
            continue;
        }
        size_t begin = at + 6;
        if (pdf.compare(begin, 2, "\r\n") == 0)
            begin += 2;
        else if (pdf[begin] == '\n')
            ++begin;
        const size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos)
            break;
        std::vector<unsigned char> buffer(4 << 20);
        uLongf size = buffer.size();
        if (uncompress(buffer.data(), &size, reinterpret_cast<const Bytef *>(pdf.data() + begin), end - begin) == Z_OK)
            out.append(reinterpret_cast<const char *>(buffer.data()), size);
        at = end + 9;
    }
    return out;
}

class PlotTest : public ::testing::Test {
protected:
    void SetUp() override { wxImage::AddHandler(new wxPNGHandler); }
    void TearDown() override
    {
        if (m_plot)
            m_plot->Destroy();
        guitest::Pump(1);
        wxImage::CleanUpHandlers();
    }
    PlotFrame &Plot()
    {
        if (!m_plot)
            m_plot = new PlotFrame(nullptr);
        return *m_plot;
    }
    PlotFrame *m_plot = nullptr;
};

TEST_F(PlotTest, EachTraceInItsColourWhereItsDataIs)
{
    PlotFrame &plot = Plot();
    FillKnownRun(plot);
    ChartGeometry g;
    const wxImage image = plot.RenderImage(WIDTH, HEIGHT, &g);
    ASSERT_TRUE(image.IsOk());
    for (double t : {1.0, 3.0, 5.0, 7.0, 9.0}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(ColourAround(image, Px(g, t), Py(g, t / 10.0), BLUE));
        EXPECT_TRUE(ColourAround(image, Px(g, t), Py(g, -0.5), ORANGE));
        // Not where the other channel is, nor in the empty space between them.
        EXPECT_FALSE(ColourAround(image, Px(g, t), Py(g, -0.5), BLUE));
        EXPECT_FALSE(ColourAround(image, Px(g, t), Py(g, t / 10.0), ORANGE));
        EXPECT_FALSE(ColourAround(image, Px(g, t), Py(g, -0.25), BLUE));
        EXPECT_FALSE(ColourAround(image, Px(g, t), Py(g, -0.25), ORANGE));
    }
    // The top-left is empty in a rising trace.
    EXPECT_FALSE(ColourAround(image, Px(g, 1.0), Py(g, 0.9), BLUE, 5));
    // Legend: both colours above the plot area.
    bool blueLegend = false, orangeLegend = false;
    for (int x = 0; x < WIDTH; ++x) {
        blueLegend |= Near(image, x, static_cast<int>(g.top / 2), BLUE, 30);
        orangeLegend |= Near(image, x, static_cast<int>(g.top / 2), ORANGE, 30);
    }
    EXPECT_TRUE(blueLegend);
    EXPECT_TRUE(orangeLegend);
}

TEST_F(PlotTest, InterruptWatchShowsTheLimitBandAndTheDetection)
{
    PlotFrame &plot = Plot();
    plot.SetLimits(qtx::PlotChannel::X, 0.2, 0.6);
    for (int i = 0; i < 70; ++i)
        plot.AddReading(At(i, i == 69 ? qtx::Reading::Kind::Detection : qtx::Reading::Kind::Watch));
    ChartGeometry g;
    const wxImage image = plot.RenderImage(WIDTH, HEIGHT, &g);
    // Inside the band, away from the trace: white tinted with channel X's colour.
    const int x = static_cast<int>(Px(g, 1.0)) + 3;
    const int inside = static_cast<int>(Py(g, 0.45)) + 2;
    const int outside = static_cast<int>(Py(g, 0.66));
    EXPECT_GT(image.GetBlue(x, inside), image.GetRed(x, inside) + 20);
    EXPECT_LT(image.GetRed(x, inside), 240);
    EXPECT_GE(image.GetRed(x, outside), 220);
    EXPECT_EQ(image.GetRed(x, outside), image.GetBlue(x, outside)); // white or grey grid
    // The detection at the last reading is marked.
    EXPECT_TRUE(ColourAround(image, Px(g, 6.9), Py(g, 0.69), RED, 6));
    EXPECT_FALSE(ColourAround(image, Px(g, 3.0), Py(g, 0.30), RED, 6));
}

TEST_F(PlotTest, ExportsArePngSvgPdfWithTheTracesAndTheTidyCsv)
{
    FrameHarness h; // the seams: file dialog and message boxes
    ScratchDir dir;
    PlotFrame &plot = Plot();
    FillKnownRun(plot, 50);

    h.m_nextPath = dir.File("plot.PNG"); // the extension in any case
    Press(&plot, wxT("Export Picture\u2026"));
    const std::string png = ReadWholeFile(dir.File("plot.PNG"));
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    wxMemoryInputStream pngStream(png.data(), png.size());
    wxImage image(pngStream, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    int blue = 0, orange = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            blue += Near(image, x, y, BLUE, 20) ? 1 : 0;
            orange += Near(image, x, y, ORANGE, 20) ? 1 : 0;
        }
    EXPECT_GT(blue, 100);
    EXPECT_GT(orange, 100);

    h.m_nextPath = dir.File("plot.svg");
    Press(&plot, wxT("Export Picture\u2026"));
    const std::string svg = ReadWholeFile(dir.File("plot.svg"));
    wxStringInputStream svgStream(wxString::FromUTF8(svg));
    wxXmlDocument document(svgStream);
    ASSERT_TRUE(document.IsOk());
    EXPECT_EQ(document.GetRoot()->GetName(), "svg");
    std::vector<wxString> strokes;
    std::function<void(wxXmlNode *)> walk = [&](wxXmlNode *node) {
        for (; node; node = node->GetNext()) {
            if (node->GetName() == "path" && node->GetAttribute("d").length() > 500)
                strokes.push_back(node->GetAttribute("style") + node->GetAttribute("stroke"));
            walk(node->GetChildren());
        }
    };
    walk(document.GetRoot()->GetChildren());
    // Two long paths, the traces, one in each colour (cairo writes colours as percentages).
    ASSERT_GE(strokes.size(), 2u);
    bool svgBlue = false, svgOrange = false;
    for (const wxString &style : strokes) {
        svgBlue |= style.Contains("rgb(12.2") && style.Contains("46.7");
        svgOrange |= style.Contains("rgb(100%") && style.Contains("49.8");
    }
    EXPECT_TRUE(svgBlue);
    EXPECT_TRUE(svgOrange);

    h.m_nextPath = dir.File("plot.pdf");
    Press(&plot, wxT("Export Picture\u2026"));
    const std::string pdf = ReadWholeFile(dir.File("plot.pdf"));
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
    const std::string operators = PdfStreams(pdf);
    EXPECT_NE(operators.find("0.122 0.467 0.706 RG"), std::string::npos);
    EXPECT_NE(operators.find("1 0.498 0.055 RG"), std::string::npos);
    size_t lines = 0;
    for (size_t at = 0; (at = operators.find(" l ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_GT(lines, 90u); // the traces' segments

    // An unknown extension: a message, no file.
    h.m_nextPath = dir.File("plot.bmp");
    Press(&plot, wxT("Export Picture\u2026"));
    ASSERT_EQ(h.m_messages.size(), 1u);
    EXPECT_TRUE(h.m_messages[0].message.Contains(".png, .svg or .pdf"));
    EXPECT_FALSE(wxFileExists(dir.File("plot.bmp")));

    // The data: the logger's tidy CSV of every reading.
    h.m_nextPath = dir.File("run.csv");
    Press(&plot, wxT("Export Data\u2026"));
    std::string expected = qtx::TidyCsvHeader();
    for (int i = 0; i < 50; ++i)
        expected += qtx::TidyCsvRow(At(i));
    EXPECT_EQ(ReadWholeFile(dir.File("run.csv")), expected);
}

TEST_F(PlotTest, WheelDragFollowPauseAndTheReadout)
{
    PlotFrame &plot = Plot();
    plot.SetClientSize(WIDTH, HEIGHT);
    plot.Show();
    plot.Layout();
    FillKnownRun(plot);
    wxWindow *canvas = plot.Canvas();
    ChartGeometry g = plot.Geometry();
    ASSERT_GT(g.width, 100);
    const qtx::PlotWindow before = plot.Model().Visible();

    // Hover over the reading at 3.0 s (index 30): its channel, measure, time, pF and raw value.
    EXPECT_EQ(plot.ReadoutAt(Px(g, 3.0), Py(g, 0.30)),
              "Channel X, measure 0031, 3.000 s, 0.298 pF, raw 2198 (0x0896)");
    EXPECT_EQ(plot.ReadoutAt(Px(g, 3.0), Py(g, -0.5) + 2), "Channel Y, measure 0031, 3.000 s, -0.502 pF, raw 1798 (0x0706)");
    EXPECT_EQ(plot.ReadoutAt(Px(g, 3.0), Py(g, -0.1)), "");

    wxMouseEvent wheel = Mouse(wxEVT_MOUSEWHEEL, canvas, static_cast<int>(Px(g, 5.0)), static_cast<int>(Py(g, 0.0)));
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    canvas->ProcessWindowEvent(wheel);
    EXPECT_FALSE(plot.Model().Following());
    const qtx::PlotWindow zoomed = plot.Model().Visible();
    EXPECT_NEAR(zoomed.time.Span(), before.time.Span() / 1.25, 1e-9);
    EXPECT_NEAR(zoomed.pf.Span(), before.pf.Span() / 1.25, 1e-9);

    g = plot.Geometry();
    wxMouseEvent down = Mouse(wxEVT_LEFT_DOWN, canvas, 300, 200);
    down.m_leftDown = true;
    canvas->ProcessWindowEvent(down);
    wxMouseEvent drag = Mouse(wxEVT_MOTION, canvas, 400, 200);
    drag.m_leftDown = true;
    canvas->ProcessWindowEvent(drag);
    wxMouseEvent up = Mouse(wxEVT_LEFT_UP, canvas, 400, 200);
    canvas->ProcessWindowEvent(up);
    // Dragged 100 px to the right: earlier times come into view.
    EXPECT_NEAR(plot.Model().Visible().time.low, zoomed.time.low - 100 / g.PixelsPerSecond(), 1e-9);

    Press(&plot, wxT("Follow"));
    EXPECT_TRUE(plot.Model().Following());
    EXPECT_EQ(plot.Model().Visible(), before);

    // Pause freezes the view, not the data.
    Switch(&plot, wxT("Pause"), true);
    plot.AddReading(At(200));
    EXPECT_EQ(plot.Model().Readings().size(), 102u);
    EXPECT_EQ(plot.Model().Visible(), before);
    EXPECT_TRUE(plot.StatisticsText().Contains(wxString::Format("%-14s %11s %11s", "count", "102", "101")));
    Switch(&plot, wxT("Pause"), false);
    EXPECT_GT(plot.Model().Visible().time.high, 20.0);

    // Stability: the Allan deviation, log-log, in the channels' colours; no readout there.
    Switch(&plot, wxT("Stability"), true);
    EXPECT_EQ(plot.View(), ChartView::Stability);
    EXPECT_EQ(plot.ReadoutAt(Px(g, 3.0), Py(g, 0.30)), "");
    const wxImage stability = plot.RenderImage(WIDTH, HEIGHT);
    int blue = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 80; x < WIDTH; ++x)
            blue += Near(stability, x, y, BLUE, 20) ? 1 : 0;
    EXPECT_GT(blue, 50);
}

// Zoomed in between two readings, far past the pixels cairo can take: the line joining them still
// crosses the view. Zoomed into the capacitance of a dense trace, its band fills the view.
TEST_F(PlotTest, ZoomedFarInTheTraceThatCrossesTheViewIsDrawn)
{
    struct Case {
        const char *name;
        int readings;
        double step; // seconds between readings
        bool timeOnly; // the wheel with Ctrl; else with Shift, capacitance only
    };
    const Case cases[] = {{"between two readings", 11, 1.0, true}, {"into a dense band", 20000, 0.001, false}};
    for (const Case &c : cases) {
        PlotFrame plot(nullptr);
        plot.SetClientSize(WIDTH, HEIGHT);
        plot.Show();
        plot.Layout();
        for (int i = 0; i < c.readings; ++i) {
            qtx::Reading r = At(i);
            r.elapsedS = i * c.step;
            r.hasY = false;
            // A line (pF = time / 10), or a band of noise +-0.5 pF about 0.
            r.pfX = c.timeOnly ? r.elapsedS / 10.0 : (i % 2 ? 0.5 : -0.5);
            plot.AddReading(r);
        }
        const ChartGeometry before = plot.Geometry();
        wxMouseEvent wheel = Mouse(wxEVT_MOUSEWHEEL, plot.Canvas(), static_cast<int>(std::lround(Px(before, 4.5))),
                                   static_cast<int>(std::lround(Py(before, 0.0))));
        wheel.m_wheelRotation = 120 * 60;
        wheel.m_wheelDelta = 120;
        wheel.m_controlDown = c.timeOnly;
        wheel.m_shiftDown = !c.timeOnly;
        plot.Canvas()->ProcessWindowEvent(wheel);
        ChartGeometry g;
        const wxImage image = plot.RenderImage(WIDTH, HEIGHT, &g);
        // The pixels of the chart's middle column in the trace's blue, anti-aliased or not.
        const int middle = static_cast<int>(g.left + g.width / 2);
        std::vector<int> blue;
        for (int y = static_cast<int>(g.top) + 2; y < g.top + g.height - 2; ++y)
            if (image.GetBlue(middle, y) - image.GetRed(middle, y) > 40)
                blue.push_back(y);
        if (c.timeOnly) {
            // Between the readings at 4 and 5 s: the line at its pF there.
            ASSERT_LT(g.window.time.Span(), 1e-4);
            ASSERT_GT(g.window.time.low, 4.0);
            ASSERT_LT(g.window.time.high, 5.0);
            ASSERT_FALSE(blue.empty()) << c.name;
            EXPECT_NEAR(blue.front(), Py(g, g.TimeAt(middle) / 10.0), 2.0) << c.name;
            continue;
        }
        ASSERT_LT(g.window.pf.Span(), 1e-4);
        EXPECT_GT(blue.size(), g.height * 0.9) << c.name;
    }
}

// Whatever the values, every number fits its column: the panel keeps its width.
TEST_F(PlotTest, StatisticsKeepTheirWidthWhateverTheValues)
{
    PlotFrame &plot = Plot();
    const double values[][2] = {{1e308, 12345678.9}, {-1e308, 1e-300}, {0.5, INFINITY}, {2.5e-7, -123456789012.0}};
    int i = 0;
    for (const auto &pair : values) {
        qtx::Reading r = At(i++);
        r.pfX = pair[0];
        r.pfY = pair[1];
        plot.AddReading(r);
    }
    const auto widest = [](const std::string &text) {
        size_t width = 0;
        for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            width = std::max(width, end - start);
            start = end + 1;
        }
        return width;
    };
    PlotFrame usual(nullptr);
    FillKnownRun(usual, 10);
    const std::string text = plot.StatisticsText().utf8_string();
    EXPECT_EQ(widest(text), widest(usual.StatisticsText().utf8_string())) << text;
    EXPECT_NE(text.find("e+308"), std::string::npos) << text;
    EXPECT_NE(text.find(" inf"), std::string::npos) << text;

    // A long name is cut to the panel's width too.
    PlotFrame opened(nullptr, false);
    ScratchDir dir;
    const std::string name = std::string(60, 'n') + ".csv";
    std::ofstream(dir.File(name)) << qtx::TidyCsvHeader() << qtx::TidyCsvRow(At(0));
    ASSERT_TRUE(opened.OpenFile(dir.File(name)));
    for (int k = 0; k < 2000 && opened.Loading(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        opened.PollWorkers();
    }
    const std::string named = opened.StatisticsText().utf8_string();
    EXPECT_EQ(named.substr(0, named.find('\n')), std::string(37, 'n') + "\xe2\x80\xa6");
}

TEST_F(PlotTest, StatisticsPerChannelOverTheRunAndTheVisibleRange)
{
    PlotFrame &plot = Plot();
    for (int i = 0; i < 4; ++i) {
        qtx::Reading r = At(i);
        r.hasY = false;
        r.rawX = static_cast<uint16_t>(2048 + 2 * i); // 2048, 2050, 2052, 2054
        r.pfX = (r.rawX - 2048) / 500.0;
        plot.AddReading(r);
    }
    const wxString text = plot.StatisticsText();
    EXPECT_FALSE(text.Contains("Channel Y"));
    // Raw 2048, 2050, 2052, 2054: std dev sqrt(20/3) = 2.58 counts, log2(4096 / 6) = 9.4 bits.
    for (const char *line : {"count                    4           4", "mean pF             0.0060      0.0060",
                             "std dev pF         0.00516     0.00516", "min counts            2048        2048",
                             "max counts            2054        2054", "p2p counts               6           6",
                             "std dev counts        2.58        2.58", "noise-free bits         9.4         9.4"})
        EXPECT_TRUE(text.Contains(line)) << line << "\n" << text;
}

// The main window feeds the plot: one instance, a new Start, Reset, opened after a run, and
// an interrupt watch's limits from the engine.
TEST(PlotFeed, FollowsTheRunsOfTheMainWindow)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, SINGLE_ENDED);
    PlotFrame *plot = f.ShowPlot();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->GetTitle(), "QTX4720 Plot");
    EXPECT_TRUE(plot->IsShown());
    EXPECT_EQ(f.ShowPlot(), plot); // raised, not a second one

    StartNormal(f, "4", "1");
    TickUntilStopped(f);
    ASSERT_EQ(plot->Model().Readings().size(), 4u);
    EXPECT_TRUE(plot->Model().HasY());
    EXPECT_EQ(plot->Model().Readings()[3].measure, 4);

    StartNormal(f, "2", "1"); // a new Start: a new plot
    EXPECT_TRUE(plot->Model().Readings().empty());
    TickUntilStopped(f);
    EXPECT_EQ(plot->Model().Readings().size(), 2u);

    guitest::Click(f.m_buttonReset);
    EXPECT_TRUE(plot->Model().Readings().empty());

    // Closed during a run and opened after it: the whole run.
    plot->Close(true);
    wxTheApp->ProcessIdle();
    StartNormal(f, "3", "1");
    TickUntilStopped(f);
    PlotFrame *reopened = f.ShowPlot();
    ASSERT_EQ(reopened->Model().Readings().size(), 3u);
    EXPECT_FALSE(reopened->Model().Limits(qtx::PlotChannel::X));

    // Interrupt watch (the quiet board reads 0 pF, inside): both bands from the engine's limits.
    StartInterrupt(f, "600", "-1", "1", "-2", "0.5");
    for (int i = 0; i < 3; ++i)
        f.TickToDue();
    ASSERT_TRUE(reopened->Model().Limits(qtx::PlotChannel::X));
    EXPECT_DOUBLE_EQ(reopened->Model().Limits(qtx::PlotChannel::X)->lowPf, -1.0);
    EXPECT_DOUBLE_EQ(reopened->Model().Limits(qtx::PlotChannel::X)->highPf, 1.0);
    EXPECT_DOUBLE_EQ(reopened->Model().Limits(qtx::PlotChannel::Y)->lowPf, -2.0);
    EXPECT_DOUBLE_EQ(reopened->Model().Limits(qtx::PlotChannel::Y)->highPf, 0.5);
    EXPECT_FALSE(reopened->Model().Readings().empty());
    EXPECT_EQ(reopened->Model().Readings().front().kind, qtx::Reading::Kind::Watch);
    guitest::Click(f.m_buttonStop);

    // The watch's plot opened after it ended still shows its bands.
    reopened->Close(true);
    wxTheApp->ProcessIdle();
    PlotFrame *after = f.ShowPlot();
    EXPECT_FALSE(after->Model().Readings().empty());
    ASSERT_TRUE(after->Model().Limits(qtx::PlotChannel::Y));
    EXPECT_DOUBLE_EQ(after->Model().Limits(qtx::PlotChannel::Y)->lowPf, -2.0);

    // A watch stopped before its first reading is a watch all the same: its bands, no readings.
    // After a Reset there is nothing of it left to show.
    after->Close(true);
    wxTheApp->ProcessIdle();
    StartInterrupt(f, "600", "-1", "1", "-2", "0.5");
    guitest::Click(f.m_buttonStop);
    ASSERT_FALSE(f.Engine().Measuring());
    ASSERT_TRUE(f.Engine().RunReadings().empty());
    PlotFrame *unread = f.ShowPlot();
    EXPECT_TRUE(unread->Model().Readings().empty());
    ASSERT_TRUE(unread->Model().Limits(qtx::PlotChannel::X));
    EXPECT_DOUBLE_EQ(unread->Model().Limits(qtx::PlotChannel::X)->highPf, 1.0);
    unread->Close(true);
    wxTheApp->ProcessIdle();
    guitest::Click(f.m_buttonReset);
    EXPECT_FALSE(f.ShowPlot()->Model().Limits(qtx::PlotChannel::X));
}

// View > Plot reaches the window through the menu command.
TEST(PlotFeed, ViewMenuOpensThePlot)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    wxMenuBar *bar = f.GetMenuBar();
    const int id = bar->FindMenuItem(wxT("View"), wxT("Plot"));
    ASSERT_NE(id, wxNOT_FOUND);
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&f);
    f.ProcessWindowEvent(event);
    wxWindow *plot = wxWindow::FindWindowByLabel(wxT("QTX4720 Plot"));
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->IsShown());
    EXPECT_EQ(plot->GetParent(), &f);
}

// Opened runs: files of each format on top of each other, compare, close, bad files, cancel,
// and a stored run through its loader.
struct Boxes {
    std::vector<wxString> messages;
    Seams seams = CurrentSeams();
    Boxes()
    {
        seams.messageBox = [this](const wxString &message, const wxString &, long) {
            messages.push_back(message);
            return wxOK;
        };
    }
};

void WaitForWorkers(PlotFrame &plot)
{
    for (int i = 0; i < 2000 && (plot.Loading() || plot.AllanPending()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        plot.PollWorkers();
    }
    ASSERT_FALSE(plot.Loading());
}

std::string WriteText(const ScratchDir &dir, const std::string &name, const std::string &text)
{
    std::ofstream(dir.File(name), std::ios::binary) << text;
    return dir.File(name);
}

std::string TidyRun(int count, double offsetPf)
{
    std::string csv = qtx::TidyCsvHeader();
    for (int i = 0; i < count; ++i) {
        qtx::Reading r = At(i);
        r.pfX = std::round((r.pfX + offsetPf) * 1000.0) / 1000.0;
        r.pfY = std::round((r.pfY + offsetPf) * 1000.0) / 1000.0;
        csv += qtx::TidyCsvRow(r);
    }
    return csv;
}

TEST(PlotOpen, TwoRunsComparedOnSharedAxesAndClosedOneByOne)
{
    ScratchDir dir;
    Boxes boxes;
    ScopedSeams scoped(boxes.seams);
    const std::string before = WriteText(dir, "before.csv", TidyRun(101, 0.0));
    std::string json;
    for (int i = 0; i < 51; ++i) {
        qtx::Reading r = At(i);
        r.pfX = std::round((r.pfX + 0.5) * 1000.0) / 1000.0;
        r.pfY = std::round((r.pfY + 0.5) * 1000.0) / 1000.0;
        json += qtx::TidyJsonLine(r);
    }
    const std::string after = WriteText(dir, "after.jsonl", json);

    PlotFrame *plot = PlotFrame::OpenFileWindow(nullptr, wxString::FromUTF8(before));
    WaitForWorkers(*plot);
    EXPECT_EQ(plot->GetTitle(), wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 before.csv"));
    // The second through the window's own Open... button.
    boxes.seams.chooseFile = [&](wxWindow *, const wxString &, const wxString &, const wxString &, long style,
                                 std::string &path) {
        EXPECT_TRUE(style & wxFD_OPEN);
        path = after;
        return true;
    };
    ScopedSeams withDialog(boxes.seams);
    Press(plot, wxT("Open\u2026"));
    WaitForWorkers(*plot);
    ASSERT_EQ(plot->Model().SeriesCount(), 2u);
    EXPECT_EQ(plot->Model().SeriesName(1), "after.jsonl");
    EXPECT_TRUE(boxes.messages.empty());

    // Each in its own colour where its data is; the legend and the statistics name each.
    plot->SetClientSize(WIDTH + 300, HEIGHT);
    ChartGeometry g;
    const wxImage image = plot->RenderImage(WIDTH, HEIGHT, &g);
    EXPECT_TRUE(ColourAround(image, Px(g, 2.0), Py(g, 0.2), BLUE));
    EXPECT_TRUE(ColourAround(image, Px(g, 2.0), Py(g, 0.7), Rgb{44, 160, 44}));  // green: after, X
    EXPECT_TRUE(ColourAround(image, Px(g, 2.0), Py(g, 0.0), Rgb{148, 103, 189})); // purple: after, Y
    const wxString text = plot->StatisticsText();
    EXPECT_TRUE(text.Contains("before.csv") && text.Contains("after.jsonl")) << text;
    EXPECT_TRUE(text.Contains(wxString::Format("%-14s %11s %11s", "count", "51", "51"))) << text;

    // Measure numbers on the x axis: 1 .. 101.
    plot->SetXAxis(qtx::XAxis::Measure);
    EXPECT_NEAR(plot->Model().Visible().time.high, 101 + 100 * qtx::PlotModel::TIME_MARGIN, 1e-9);

    // Closing the first leaves the second, with its statistics.
    EXPECT_TRUE(plot->CloseSeries(0));
    ASSERT_EQ(plot->Model().SeriesCount(), 1u);
    EXPECT_EQ(plot->Model().SeriesName(0), "after.jsonl");
    EXPECT_FALSE(plot->StatisticsText().Contains("before.csv"));
    plot->Destroy();
}

TEST(PlotOpen, ABadFileGivesOneBoxAndChangesNothing)
{
    ScratchDir dir;
    Boxes boxes;
    ScopedSeams scoped(boxes.seams);
    PlotFrame plot(nullptr);
    FillKnownRun(plot, 10);
    const std::string bad = WriteText(dir, "bad.csv", qtx::TidyCsvHeader() + "2026-12-16T06:27:08.123Z,1.0,1,x,0,,\n");
    for (const std::string &path : {bad, dir.File(""), dir.File("missing.csv")}) {
        boxes.messages.clear();
        ASSERT_TRUE(plot.OpenFile(wxString::FromUTF8(path)));
        WaitForWorkers(plot);
        ASSERT_EQ(boxes.messages.size(), 1u) << path;
        EXPECT_TRUE(boxes.messages[0].StartsWith(wxString::FromUTF8(path))) << boxes.messages[0];
        EXPECT_EQ(plot.Model().SeriesCount(), 1u);
        EXPECT_EQ(plot.Model().Readings().size(), 10u);
    }
    EXPECT_TRUE(boxes.messages[0].Contains("No such file"));
    boxes.messages.clear();
    plot.OpenFile(wxString::FromUTF8(bad));
    WaitForWorkers(plot);
    EXPECT_TRUE(boxes.messages[0].Contains("bad.csv, line 2: expected x_raw")) << boxes.messages[0];
}

TEST(PlotOpen, StoredRunsComeThroughTheirLoaderAndCancelStopsAReading)
{
    Boxes boxes;
    ScopedSeams scoped(boxes.seams);
    std::atomic<bool> hold{true};
    PlotFrame::SetStoredRunLoader([&hold](int64_t id, qtx::ReadProgress &progress) {
        qtx::ReadResult result;
        while (hold && !progress.cancel)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (progress.cancel) {
            result.cancelled = true;
            return result;
        }
        result.ok = true;
        result.series = std::make_shared<qtx::RunSeries>();
        for (int i = 0; i < 5; ++i)
            result.series->readings.Append(At(i + static_cast<int>(id)));
        return result;
    });
    PlotFrame *plot = PlotFrame::OpenStoredRunWindow(nullptr, 12);
    EXPECT_TRUE(plot->Loading());
    EXPECT_FALSE(plot->OpenStoredRun(13)); // one reading at a time
    EXPECT_TRUE(Control(plot, wxT("Cancel"))->IsShown());
    Press(plot, wxT("Cancel"));
    WaitForWorkers(*plot);
    EXPECT_EQ(plot->Model().Opened(0), nullptr); // nothing opened
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_FALSE(Control(plot, wxT("Cancel"))->IsShown());

    hold = false;
    ASSERT_TRUE(plot->OpenStoredRun(12));
    WaitForWorkers(*plot);
    ASSERT_EQ(plot->Model().SeriesCount(), 1u);
    EXPECT_EQ(plot->Model().SeriesName(0), "run 12");
    EXPECT_EQ(plot->GetTitle(), wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 run 12"));
    plot->Destroy();
    PlotFrame::SetStoredRunLoader(nullptr);
}

// File > Open Results... (Ctrl+O) and the command line open each run in a window of its own.
TEST(PlotOpen, MenuAndCommandLineOpenEachRunInItsOwnWindow)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = h.Connect();
    Boxes boxes; // over the harness's seams
    const std::string file = WriteText(dir, "overnight.csv", TidyRun(20, 0.0));
    boxes.seams.chooseFile = [&](wxWindow *, const wxString &, const wxString &, const wxString &, long,
                                 std::string &path) {
        path = file;
        return true;
    };
    ScopedSeams scoped(boxes.seams);
    wxMenuBar *bar = f.GetMenuBar();
    const int id = bar->FindMenuItem(wxT("File"), wxT("Open Results\u2026"));
    ASSERT_NE(id, wxNOT_FOUND);
    const std::unique_ptr<wxAcceleratorEntry> accel(bar->FindItem(id)->GetAccel());
    ASSERT_TRUE(accel);
    EXPECT_EQ(accel->ToString(), wxT("Ctrl+O"));
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&f);
    f.ProcessWindowEvent(event);
    auto *plot = dynamic_cast<PlotFrame *>(
        wxWindow::FindWindowByLabel(wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 overnight.csv")));
    ASSERT_NE(plot, nullptr);
    WaitForWorkers(*plot);
    EXPECT_EQ(plot->Model().Series(0).Size(), 20u);
    EXPECT_EQ(plot->GetParent(), &f);

    std::vector<PlotFrame *> opened;
    std::string problem;
    EXPECT_FALSE(OpenFromCommandLine(&f, {file, "--run", "x1"}, problem, &opened));
    EXPECT_EQ(problem, "--run needs the number of a stored run, not \"x1\"");
    EXPECT_TRUE(opened.empty());
    PlotFrame::SetStoredRunLoader([](int64_t, qtx::ReadProgress &) {
        qtx::ReadResult result;
        result.ok = true;
        result.series = std::make_shared<qtx::RunSeries>();
        result.series->readings.Append(At(0));
        return result;
    });
    ASSERT_TRUE(OpenFromCommandLine(&f, {file, "--run", "42"}, problem, &opened));
    ASSERT_EQ(opened.size(), 2u);
    for (PlotFrame *p : opened)
        WaitForWorkers(*p);
    EXPECT_EQ(opened[0]->GetTitle(), wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 overnight.csv"));
    EXPECT_EQ(opened[1]->GetTitle(), wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 run 42"));
    PlotFrame::SetStoredRunLoader(nullptr);
}

// Every file the program writes, and a stored run, given on the command line at once: each
// opens in its window, with no box and no wx assertion (the runner fails the test on one).
TEST(PlotOpen, EveryFormatTheProgramWritesOpensAtOnce)
{
    ScratchDir dir;
    Boxes boxes;
    ScopedSeams scoped(boxes.seams);
    qtx::ResultsFileData series;
    series.channelYActive = true;
    for (int m = 1; m <= 30; ++m)
        series.csvResults +=
            qtx::NormalResultCsv(true, m, {static_cast<uint16_t>(2048 + m), m / 500.0}, {2040, -0.016});
    qtx::ResultsFileData watch;
    watch.interruptModeChecked = true;
    watch.csvResults = qtx::InterruptResultCsv(qtx::InterruptHit::X, {0x0a00, 1.024}, {});
    std::string json;
    qtx::RunSummary summary;
    for (int i = 0; i < 25; ++i) {
        json += qtx::TidyJsonLine(At(i));
        summary.Add(At(i));
    }
    json += qtx::TidyJsonSummary(summary);
    PlotFrame live(nullptr);
    FillKnownRun(live, 40);
    ASSERT_TRUE(ExportTidyCsv(dir.File("export.csv"), live.Model()).ok);

    const std::string store = dir.File("runs.sqlite");
    {
        qtx::store::StoreWriter writer(store);
        qtx::store::StoredRun run;
        run.uid = qtx::store::NewRunUid();
        run.frontEnd = "cli";
        run.channelY = true;
        run.startedUtcMs = 1797000000000;
        writer.BeginRun(run);
        for (int i = 0; i < 15; ++i)
            writer.AddReading(At(i));
        writer.EndRun(1797000002000, qtx::RunEnd::Complete);
        writer.Flush();
    }
    UseRunStoreForPlots(store);

    struct Case {
        std::string argument;
        std::string title;
        size_t readings;
    };
    const std::vector<Case> cases = {
        {WriteText(dir, "saved.qtx", qtx::BuildResultsFile(series)), "saved.qtx", 30},
        {WriteText(dir, "watch.qtx", qtx::BuildResultsFile(watch)), "watch.qtx", 1},
        {WriteText(dir, "logger.csv", TidyRun(20, 0.0)), "logger.csv", 20},
        {WriteText(dir, "logger.jsonl", json), "logger.jsonl", 25},
        {dir.File("export.csv"), "export.csv", 40},
        {WriteText(dir, "logger.csv.part", TidyRun(12, 0.0) + "2026-12-16T"), "logger.csv.part", 12},
        {"--run", "run 1", 15},
    };
    std::vector<std::string> arguments;
    for (const Case &c : cases) {
        arguments.push_back(c.argument);
        if (c.argument == "--run")
            arguments.push_back("1");
    }
    std::vector<PlotFrame *> opened;
    std::string problem;
    ASSERT_TRUE(OpenFromCommandLine(nullptr, arguments, problem, &opened)) << problem;
    ASSERT_EQ(opened.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        WaitForWorkers(*opened[i]);
        EXPECT_EQ(opened[i]->GetTitle(), wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 " + cases[i].title));
        ASSERT_EQ(opened[i]->Model().SeriesCount(), 1u) << cases[i].title;
        EXPECT_EQ(opened[i]->Model().Series(0).Size(), cases[i].readings) << cases[i].title;
    }
    EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.front();
    for (PlotFrame *plot : opened)
        plot->Destroy();
    guitest::Pump();
    PlotFrame::SetStoredRunLoader(nullptr);
}

#ifndef _WIN32 // FIFOs, /dev/zero and names that are bytes are POSIX's
// A file that cannot be read gives its box and leaves no window behind; the files beside it
// open all the same.
TEST(PlotOpen, AFailedOpenLeavesNoWindowBehind)
{
    ScratchDir dir;
    Boxes boxes;
    ScopedSeams scoped(boxes.seams);
    ASSERT_EQ(mkfifo(dir.File("fifo.csv").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.File("folder.csv"));
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7919 % 251);
    const std::string longLine = WriteText(dir, "long.csv", qtx::TidyCsvHeader() + "2026");
    ASSERT_EQ(truncate(longLine.c_str(), 50 << 20), 0); // a 50 MB second line
    const std::vector<std::string> failing = {
        WriteText(dir, "empty.qtx", ""), dir.File("folder.csv"), dir.File("fifo.csv"), "/dev/zero",
        WriteText(dir, "header.csv", qtx::TidyCsvHeader()), WriteText(dir, "binary.bin", binary), longLine,
        dir.File("missing.csv")};
    const std::string good = WriteText(dir, "good.csv", TidyRun(5, 0.0));
    std::vector<std::string> arguments = failing;
    arguments.insert(arguments.begin() + 3, good);

    std::vector<PlotFrame *> opened;
    std::string problem;
    ASSERT_TRUE(OpenFromCommandLine(nullptr, arguments, problem, &opened));
    std::vector<wxWeakRef<PlotFrame>> windows(opened.begin(), opened.end());
    for (int i = 0; i < 2000; ++i) {
        bool loading = false;
        for (PlotFrame *plot : windows)
            if (plot) {
                plot->PollWorkers();
                loading = loading || plot->Loading();
            }
        if (!loading)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    guitest::Pump();
    // Of the windows this test opened, the good file's alone is left.
    std::vector<wxString> plots;
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *plot = dynamic_cast<PlotFrame *>(window))
            if (std::find(opened.begin(), opened.end(), plot) != opened.end())
                plots.push_back(plot->GetTitle());
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0], wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 good.csv"));
    ASSERT_EQ(boxes.messages.size(), failing.size());
    for (const std::string &path : failing) {
        const auto names = [&path](const wxString &m) {
            return m.StartsWith(wxString::FromUTF8(path + ":")) || m.StartsWith(wxString::FromUTF8(path + ","));
        };
        const bool named = std::any_of(boxes.messages.begin(), boxes.messages.end(), names);
        EXPECT_TRUE(named) << path;
    }
    for (PlotFrame *plot : windows)
        if (plot)
            plot->Destroy();
    guitest::Pump();
}

// A name is bytes: one that is not UTF-8 (Latin-1 from an old disk) opens by its bytes and is
// shown with a replacement character.
TEST(PlotOpen, ANameThatIsNotUtf8OpensByItsBytes)
{
    ScratchDir dir;
    Boxes boxes;
    ScopedSeams scoped(boxes.seams);
    const std::string path = WriteText(dir, "caf\xe9 run.csv", TidyRun(7, 0.0));
    PlotFrame *plot = PlotFrame::OpenFileWindow(nullptr, path);
    WaitForWorkers(*plot);
    EXPECT_TRUE(boxes.messages.empty());
    ASSERT_EQ(plot->Model().SeriesCount(), 1u);
    EXPECT_EQ(plot->Model().Series(0).Size(), 7u);
    EXPECT_EQ(plot->GetTitle(), wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 caf\xef\xbf\xbd run.csv"));
    EXPECT_EQ(plot->Model().SeriesName(0), "caf\xef\xbf\xbd run.csv");
    plot->Destroy();
    guitest::Pump();
}
#endif

// A watch's detection read back from the logger's files is drawn as it was live: a red ring on
// the reading and the legend's "Detection".
TEST(PlotOpen, AWatchsDetectionFromAFileIsDrawnAsADetection)
{
    ScratchDir dir;
    qtx::Reading detection = At(0);
    detection.kind = qtx::Reading::Kind::Detection;
    detection.measure = 0;
    detection.hasY = false;
    detection.pfX = 1.024;
    qtx::RunSummary summary;
    summary.Add(detection);
    for (const std::string &path : {WriteText(dir, "watch.csv", qtx::TidyCsvHeader() + qtx::TidyCsvRow(detection)),
                                    WriteText(dir, "watch.jsonl",
                                              qtx::TidyJsonLine(detection) + qtx::TidyJsonSummary(summary))}) {
        PlotFrame *plot = PlotFrame::OpenFileWindow(nullptr, path);
        WaitForWorkers(*plot);
        ASSERT_EQ(plot->Model().Series(0).Detections().size(), 1u) << path;
        ChartGeometry g;
        const wxImage image = plot->RenderImage(WIDTH, HEIGHT, &g);
        // The ring's edge, five pixels from the reading.
        EXPECT_TRUE(ColourAround(image, Px(g, detection.elapsedS) + 5, Py(g, 1.024), RED, 1)) << path;
        plot->Destroy();
    }
    guitest::Pump();
}

// The Allan deviation of a long opened run is computed by a worker; the window draws a note
// meanwhile and the curves once they are there.
TEST(PlotOpen, AllanDeviationOfALongRunComesFromAWorker)
{
    PlotFrame::SetStoredRunLoader([](int64_t, qtx::ReadProgress &) {
        qtx::ReadResult result;
        result.ok = true;
        result.series = std::make_shared<qtx::RunSeries>();
        for (int i = 0; i < 300000; ++i)
            result.series->readings.Append(At(i));
        return result;
    });
    PlotFrame *plot = PlotFrame::OpenStoredRunWindow(nullptr, 3);
    WaitForWorkers(*plot);
    ASSERT_EQ(plot->Model().Series(0).Size(), 300000u);
    EXPECT_FALSE(plot->Model().AllanOf(0)); // too long to compute in a redraw
    Switch(plot, wxT("Stability"), true);
    EXPECT_TRUE(plot->AllanPending());
    WaitForWorkers(*plot);
    EXPECT_FALSE(plot->AllanPending());
    ASSERT_TRUE(plot->Model().AllanOf(0));
    EXPECT_EQ(plot->Model().AllanOf(0)->x.size(), 18u); // m = 1 .. 2^17
    const wxImage stability = plot->RenderImage(WIDTH, HEIGHT);
    int blue = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 80; x < WIDTH; ++x)
            blue += Near(stability, x, y, BLUE, 20) ? 1 : 0;
    EXPECT_GT(blue, 50);
    plot->Destroy();
    PlotFrame::SetStoredRunLoader(nullptr);
}

} // namespace
