/*
 * The plot window: it takes in readings and user input, changes the model and has the canvas
 * repainted. Incoming readings go through Invalidate, where a timer gathers many of them into one
 * redraw, while user actions call RedrawNow for an immediate answer. Both ways refresh the
 * statistics panel and the pause button through UpdateControls. Mouse handlers turn pixels into
 * time and capacitance with Geometry, which uses the same layout as the drawing code, so a
 * position on screen matches the data drawn there.
 */
#include "PlotFrame.h"

#include <cairo.h>

#include <chrono>
#include <cmath>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "CairoPainter.h"
#include "FileNames.h"
#include "PlotExport.h"
#include "Seams.h"
#include "TextFormat.h"

namespace {

// How far from the mouse, in pixels, ReadoutAt lets Nearest look for a reading.
const double HOVER_PIXELS = 8.0;
// One wheel notch zooms by this factor.
const double WHEEL_ZOOM = 1.25;

// A steady clock never jumps, so setting the system time can't stall or hurry the redraws.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The statistics panel: a label, then two columns of numbers, each as wide as VALUE_WIDTH.
const int LABEL_WIDTH = 14;
const int VALUE_WIDTH = 11;
// 14 + 2 + 2 * 11 = 38 characters: label, two separating spaces and two numbers, just as the row
// format in AppendChannel lays them out.
const size_t ROW_WIDTH = LABEL_WIDTH + 2 + 2 * VALUE_WIDTH;

// A number that fits its column whatever its size, so the panel keeps its width: as `format`
// writes it where that fits, else in scientific notation with as many digits as fit. NaN is a
// value that does not exist (no readings).
std::string Value(const char *format, double value)
{
    if (std::isnan(value))
        return "n/a";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    std::string text = qtx::FormatText(format, value);
    // Drops one digit at a time until the text fits. 123456789.1234 as "%.4f" has 14 characters;
    // with 6 digits it becomes "1.234568e+08" (12, still too long), with 5 "1.23457e+08" (11,
    // which fits). A minus sign costs one more digit.
    for (int digits = VALUE_WIDTH - 5; text.size() > VALUE_WIDTH && digits >= 0; --digits)
        text = qtx::FormatText("%.*e", digits, value);
    return text;
}

// A run's name cut to the panel's width (whole UTF-8 characters, an ellipsis at the end).
std::string PanelName(const std::string &name)
{
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they aren't counted and a cut
        // can't fall inside a character.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80)
            continue;
        // At the 38th character the name is cut if more follow: 37 characters stay and the
        // ellipsis takes the last place.
        if (++characters == ROW_WIDTH && name.size() - i > 1) {
            // The remaining bytes may all belong to the 38th character itself. Then the name just
            // fits and is returned whole.
            bool more = false;
            for (size_t k = i + 1; k < name.size() && !more; ++k)
                more = (static_cast<unsigned char>(name[k]) & 0xC0) != 0x80;
            if (more)
                return name.substr(0, i) + "\xe2\x80\xa6";
        }
    }
    return name;
}

// Handles NaN and infinity before Value does, because an infinite result has a meaning of its own
// here.
std::string Bits(double bits)
{
    if (std::isnan(bits))
        return "n/a";
    // Peak-to-peak below one count: as good as the converter's 12 bits.
    if (std::isinf(bits))
        return "> 12";
    return Value("%.1f", bits);
}

// Adds one channel's block: a heading row, then a row per figure with the whole run on the left
// and the visible part on the right.
void AppendChannel(std::string &text, const char *name, const qtx::ChannelStatistics &run,
                   const qtx::ChannelStatistics &visible)
{
    const auto row = [&text](const char *label, const std::string &a, const std::string &b) {
        text += qtx::FormatText("%-*s %*s %*s\n", LABEL_WIDTH, label, VALUE_WIDTH, a.c_str(), VALUE_WIDTH, b.c_str());
    };
    row(name, "run", "visible");
    const auto count = [](int64_t n) { return Value("%.0f", static_cast<double>(n)); };
    row("count", count(run.pf.Count()), count(visible.pf.Count()));
    row("mean pF", Value("%.4f", run.pf.Mean()), Value("%.4f", visible.pf.Mean()));
    row("std dev pF", Value("%.5f", run.pf.StdDev()), Value("%.5f", visible.pf.StdDev()));
    row("min pF", Value("%.4f", run.pf.Min()), Value("%.4f", visible.pf.Min()));
    row("max pF", Value("%.4f", run.pf.Max()), Value("%.4f", visible.pf.Max()));
    row("p2p pF", Value("%.4f", run.pf.PeakToPeak()), Value("%.4f", visible.pf.PeakToPeak()));
    row("mean counts", Value("%.1f", run.counts.Mean()), Value("%.1f", visible.counts.Mean()));
    row("std dev counts", Value("%.2f", run.counts.StdDev()), Value("%.2f", visible.counts.StdDev()));
    row("min counts", Value("%.0f", run.counts.Min()), Value("%.0f", visible.counts.Min()));
    row("max counts", Value("%.0f", run.counts.Max()), Value("%.0f", visible.counts.Max()));
    row("p2p counts", Value("%.0f", run.counts.PeakToPeak()), Value("%.0f", visible.counts.PeakToPeak()));
    row("noise-free bits", Bits(run.NoiseFreeBits()), Bits(visible.NoiseFreeBits()));
}

} // namespace

PlotFrame::PlotFrame(wxWindow *parent, bool live)
    : wxFrame(parent, wxID_ANY, wxT("QTX4720 Plot"), wxDefaultPosition, wxSize(1140, 600)), m_redrawTimer(this),
      m_live(live), m_pollTimer(this)
{
    auto *top = new wxBoxSizer(wxVERTICAL);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_buttonFollow = new wxButton(this, wxID_ANY, wxT("Follow"));
    m_togglePause = new wxToggleButton(this, wxID_ANY, wxT("Pause"));
    m_toggleStability = new wxToggleButton(this, wxID_ANY, wxT("Stability"));
    m_buttonExportPicture = new wxButton(this, wxID_ANY, wxT("Export Picture\u2026"));
    m_buttonExportData = new wxButton(this, wxID_ANY, wxT("Export Data\u2026"));
    buttons->Add(m_buttonFollow, 0, wxALL, 4);
    buttons->Add(m_togglePause, 0, wxALL, 4);
    buttons->Add(m_toggleStability, 0, wxALL, 4);
    buttons->Add(BuildSeriesControls(), 0, wxALIGN_CENTER_VERTICAL);
    buttons->AddStretchSpacer();
    buttons->Add(m_buttonExportPicture, 0, wxALL, 4);
    buttons->Add(m_buttonExportData, 0, wxALL, 4);
    top->Add(buttons, 0, wxEXPAND);
    top->Add(BuildLoadControls(), 0, wxEXPAND);

    auto *middle = new wxBoxSizer(wxHORIZONTAL);
    // The chart is scaled to the canvas, so a resize must repaint all of it and not just the newly
    // exposed strip.
    m_canvas = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(640, 400), wxFULL_REPAINT_ON_RESIZE);
    // Tells wx not to erase the background before painting, which would flicker. The paint handler
    // has to cover the whole canvas in return.
    m_canvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
    middle->Add(m_canvas, 1, wxEXPAND | wxALL, 4);
    m_textStatistics = new wxStaticText(this, wxID_ANY, wxEmptyString);
    // The panel lines up its columns with spaces, which works in a fixed-width font.
    m_textStatistics->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    middle->Add(m_textStatistics, 0, wxALL, 8);
    top->Add(middle, 1, wxEXPAND);

    // The label keeps its size when its text changes, so moving the mouse doesn't disturb the
    // layout. The single space gives the empty line its height.
    m_textReadout = new wxStaticText(this, wxID_ANY, wxT(" "), wxDefaultPosition, wxDefaultSize,
                                     wxST_NO_AUTORESIZE);
    top->Add(m_textReadout, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(top);

    m_buttonFollow->Bind(wxEVT_BUTTON, &PlotFrame::OnFollow, this);
    m_togglePause->Bind(wxEVT_TOGGLEBUTTON, &PlotFrame::OnPause, this);
    m_toggleStability->Bind(wxEVT_TOGGLEBUTTON, &PlotFrame::OnStability, this);
    m_buttonExportPicture->Bind(wxEVT_BUTTON, &PlotFrame::OnExportPicture, this);
    m_buttonExportData->Bind(wxEVT_BUTTON, &PlotFrame::OnExportData, this);
    // Both timers have this frame as their owner. Binding by id keeps the events of m_pollTimer
    // out of this handler.
    Bind(wxEVT_TIMER, &PlotFrame::OnRedrawTimer, this, m_redrawTimer.GetId());
    m_canvas->Bind(wxEVT_PAINT, &PlotFrame::OnPaint, this);
    m_canvas->Bind(wxEVT_SIZE, &PlotFrame::OnSize, this);
    m_canvas->Bind(wxEVT_MOUSEWHEEL, &PlotFrame::OnWheel, this);
    m_canvas->Bind(wxEVT_LEFT_DOWN, &PlotFrame::OnLeftDown, this);
    m_canvas->Bind(wxEVT_LEFT_UP, &PlotFrame::OnLeftUp, this);
    m_canvas->Bind(wxEVT_MOTION, &PlotFrame::OnMotion, this);
    m_canvas->Bind(wxEVT_LEAVE_WINDOW, &PlotFrame::OnLeave, this);
    BindSeriesControls();

    // Fills the statistics before the layout, so the panel gets its real width from the start.
    UpdateControls();
    ShowLoadControls(false);
    Layout();
}

PlotFrame::~PlotFrame()
{
    m_redrawTimer.Stop();
    m_pollTimer.Stop();
    // Done in the body, while the members still exist; they are destroyed right after it.
    JoinWorkers();
}

void PlotFrame::ClearPlot()
{
    m_model.Clear();
    m_togglePause->SetValue(false);
    m_textReadout->SetLabel(wxT(" "));
    Invalidate();
}

void PlotFrame::AddReading(const qtx::Reading &reading)
{
    m_model.Add(reading);
    Invalidate();
}

void PlotFrame::SetLimits(qtx::PlotChannel channel, double lowPf, double highPf)
{
    m_model.SetLimits(channel, lowPf, highPf);
    Invalidate();
}

void PlotFrame::SetView(ChartView view)
{
    m_view = view;
    // SetValue sends no toggle event, so calling this from OnStability doesn't loop. Setting it
    // here keeps the button right when the view is changed from code.
    m_toggleStability->SetValue(view == ChartView::Stability);
    // The old readout describes a point in the view being left, and ReadoutAt gives none in the
    // stability view.
    m_textReadout->SetLabel(wxT(" "));
    StartAllanIfNeeded();
    RedrawNow();
}

// Marks the chart as out of date and makes sure a timer is running. Further calls while it runs
// just leave their mark, and the one redraw then shows all of their changes.
void PlotFrame::Invalidate()
{
    m_coalescer.Invalidate();
    // Readings may come by the thousand per second: the timer, not each reading, draws.
    if (!m_redrawTimer.IsRunning())
        m_redrawTimer.StartOnce(static_cast<int>(std::max<int64_t>(1, m_coalescer.MsUntilDue(SteadyMs()))));
}

void PlotFrame::OnRedrawTimer(wxTimerEvent &)
{
    const int64_t now = SteadyMs();
    if (m_coalescer.ShouldRedraw(now)) {
        ++m_redraws;
        UpdateControls();
        // Refresh asks for a paint event; the drawing itself happens later, when wx delivers it.
        m_canvas->Refresh();
    } else if (m_coalescer.Pending()) {
        // The timer fired before a redraw was due, so it is set again for the time left. The
        // minimum of 1 ms keeps the delay above zero.
        m_redrawTimer.StartOnce(static_cast<int>(std::max<int64_t>(1, m_coalescer.MsUntilDue(now))));
    }
}

// Skips the wait for the timer. The coalescer is still told, so that the next timed redraw is
// spaced from this one; the answer of ShouldRedraw isn't needed, as the canvas is refreshed either
// way.
void PlotFrame::RedrawNow()
{
    m_coalescer.Invalidate();
    m_coalescer.ShouldRedraw(SteadyMs());
    // This redraw also shows the readings the timer was waiting to draw.
    m_redrawTimer.Stop();
    ++m_redraws;
    UpdateControls();
    m_canvas->Refresh();
}

void PlotFrame::UpdateControls()
{
    const wxString text = StatisticsText();
    // A new label needs a layout of the whole frame, so an unchanged text is left alone.
    if (m_textStatistics->GetLabel() != text) {
        m_textStatistics->SetLabel(text);
        Layout();
    }
    // The model decides whether the plot is paused. The button follows it, since the state can
    // change without a click.
    if (m_togglePause->GetValue() != m_model.Paused())
        m_togglePause->SetValue(m_model.Paused());
}

wxString PlotFrame::StatisticsText() const
{
    std::string text;
    // Runs at least once, so the panel shows its rows before there is a series. The index checks
    // below keep that pass away from SeriesName and Series.
    for (size_t series = 0; series < std::max<size_t>(1, m_model.SeriesCount()); ++series) {
        const std::string name = series < m_model.SeriesCount() ? m_model.SeriesName(series) : std::string();
        const std::string prefix = name.empty() ? std::string() : PanelName(name) + "\n";
        const bool hasY = series < m_model.SeriesCount() && m_model.Series(series).HasY();
        text += prefix;
        AppendChannel(text, "Channel X", m_model.RunStatisticsOf(series, qtx::PlotChannel::X),
                      m_model.VisibleStatisticsOf(series, qtx::PlotChannel::X));
        if (hasY) {
            text += "\n";
            AppendChannel(text, "Channel Y", m_model.RunStatisticsOf(series, qtx::PlotChannel::Y),
                          m_model.VisibleStatisticsOf(series, qtx::PlotChannel::Y));
        }
        text += "\n";
    }
    // Removes the blank line that the last block leaves behind.
    text.erase(text.find_last_not_of('\n') + 1);
    return wxString::FromUTF8(text);
}

// Worked out anew at each call, so it follows the present canvas size and visible window.
ChartGeometry PlotFrame::Geometry() const
{
    const wxSize size = m_canvas->GetClientSize();
    return ChartLayout(m_model, m_view, size.x, size.y);
}

// Draws into a cairo image and copies it into a wxImage, dropping the unused byte of each pixel.
// The geometry is handed back if the caller passes a pointer for it.
wxImage PlotFrame::RenderImage(int width, int height, ChartGeometry *geometry) const
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(surface);
    {
        CairoPainter painter(cr);
        const ChartGeometry drawn = DrawChart(painter, m_model, m_view, width, height);
        if (geometry)
            *geometry = drawn;
    }
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    // The false skips clearing the image, as the loop below writes every pixel.
    wxImage image(width, height, false);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char *out = image.GetData();
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride in bytes, because cairo may pad a row beyond its pixels.
        const uint32_t *row = reinterpret_cast<const uint32_t *>(data + y * stride);
        for (int x = 0; x < width; ++x, out += 3) {
            // A pixel is a 32-bit number with red in bits 16 to 23, green in 8 to 15 and blue in 0
            // to 7. Shifting works the same in either byte order: 0x00FF7F0E gives 255, 127, 14.
            out[0] = static_cast<unsigned char>(row[x] >> 16);
            out[1] = static_cast<unsigned char>(row[x] >> 8);
            out[2] = static_cast<unsigned char>(row[x]);
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

void PlotFrame::OnSize(wxSizeEvent &event)
{
    m_canvas->Refresh();
    event.Skip();
}

void PlotFrame::OnFollow(wxCommandEvent &)
{
    m_model.Follow();
    RedrawNow();
}

void PlotFrame::OnPause(wxCommandEvent &)
{
    m_model.SetPaused(m_togglePause->GetValue());
    RedrawNow();
}

void PlotFrame::OnStability(wxCommandEvent &)
{
    SetView(m_toggleStability->GetValue() ? ChartView::Stability : ChartView::Time);
}

void PlotFrame::OnWheel(wxMouseEvent &event)
{
    const ChartGeometry geometry = Geometry();
    // The time view alone has a window to zoom. A wheel delta of zero would divide by zero below.
    if (m_view != ChartView::Time || !geometry.Contains(event.GetX(), event.GetY()) || event.GetWheelDelta() == 0)
        return;
    // Fine wheels report parts of a notch, so this is a fraction. One notch up scales by 1.25, two
    // by 1.5625 and one down by 0.8.
    const double notches = static_cast<double>(event.GetWheelRotation()) / event.GetWheelDelta();
    // Ctrl zooms time only, Shift capacitance only.
    const qtx::ZoomAxes axes = event.ControlDown() ? qtx::ZoomAxes::Time
                               : event.ShiftDown() ? qtx::ZoomAxes::Pf
                                                   : qtx::ZoomAxes::Both;
    // The zoom is given the data point under the mouse. With Ctrl and Shift held together, Ctrl
    // decides.
    m_model.ZoomAt(std::pow(WHEEL_ZOOM, notches), geometry.TimeAt(event.GetX()), geometry.PfAt(event.GetY()), axes);
    RedrawNow();
}

void PlotFrame::OnLeftDown(wxMouseEvent &event)
{
    if (m_view == ChartView::Time && Geometry().Contains(event.GetX(), event.GetY())) {
        m_dragging = true;
        m_dragFrom = event.GetPosition();
        // With the mouse captured, motion and release still reach the canvas when the drag leaves
        // it.
        if (!m_canvas->HasCapture())
            m_canvas->CaptureMouse();
    }
    event.Skip();
}

void PlotFrame::OnLeftUp(wxMouseEvent &event)
{
    m_dragging = false;
    // Releasing a mouse that isn't captured is an error in wx, and a button may go up here without
    // a drag having begun.
    if (m_canvas->HasCapture())
        m_canvas->ReleaseMouse();
    event.Skip();
}

void PlotFrame::OnMotion(wxMouseEvent &event)
{
    // Asking for the button as well stops the panning if its release never arrived.
    if (m_dragging && event.LeftIsDown()) {
        const wxPoint delta = event.GetPosition() - m_dragFrom;
        // Moved along with each event, so delta is the step since the last one and not the whole
        // drag.
        m_dragFrom = event.GetPosition();
        // The data follows the mouse: a drag to the right shows earlier times.
        const ChartGeometry geometry = Geometry();
        // At 10 pixels per second a drag of 50 pixels to the right pans by -5 s. Pixel rows count
        // downwards, so a drag down gives a positive step in capacitance.
        m_model.Pan(-delta.x / geometry.PixelsPerSecond(), delta.y / geometry.PixelsPerPf());
        RedrawNow();
        return;
    }
    const wxString readout = ReadoutAt(event.GetX(), event.GetY());
    // A space stands for no readout and keeps the line from collapsing.
    m_textReadout->SetLabel(readout.empty() ? wxString(wxT(" ")) : readout);
}

void PlotFrame::OnLeave(wxMouseEvent &)
{
    m_textReadout->SetLabel(wxT(" "));
}

wxString PlotFrame::ReadoutAt(double x, double y) const
{
    const ChartGeometry geometry = Geometry();
    if (m_view != ChartView::Time || !geometry.Contains(x, y))
        return wxString();
    // The two scales let the model compare seconds and picofarads as distances in pixels, the unit
    // of HOVER_PIXELS.
    const std::optional<qtx::PlotHit> hit = m_model.Nearest(geometry.TimeAt(x), geometry.PfAt(y), geometry.PixelsPerSecond(),
                                                            geometry.PixelsPerPf(), HOVER_PIXELS);
    if (!hit)
        return wxString();
    // Interrupt-mode readings carry no measure number.
    const std::string measure =
        hit->measure > 0 ? "measure " + qtx::FormatMeasureNumber(hit->measure) : std::string("interrupt watch");
    const std::string name = m_model.SeriesName(hit->series);
    // The temporary strings behind the c_str() calls live until the end of this statement, so
    // FormatText must be called within it.
    return wxString::FromUTF8((name.empty() ? std::string() : name + ": ") +
                              qtx::FormatText("Channel %s, %s, %.3f s, %s pF, raw %u (%s)",
                                              hit->channel == qtx::PlotChannel::X ? "X" : "Y", measure.c_str(),
                                              hit->elapsedS, qtx::FormatPf(hit->pf).c_str(),
                                              static_cast<unsigned>(hit->raw), qtx::FormatRaw(hit->raw).c_str()));
}

void PlotFrame::OnExportPicture(wxCommandEvent &)
{
    std::string path;
    // Cancelling the dialog ends the export without a message. The format comes from the extension
    // of the chosen name, not from the filter picked in the dialog.
    if (!CurrentSeams().chooseFile(this, wxT("Export picture"), wxT("plot.png"),
                                   wxT("PNG picture (*.png)|*.png|SVG picture (*.svg)|*.svg|PDF document (*.pdf)|*.pdf"),
                                   wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path))
        return;
    wxSize size = m_canvas->GetClientSize();
    // A very small canvas would leave little room between the margins, so the picture then gets a
    // size of its own.
    if (size.x < 320 || size.y < 200)
        size = wxSize(800, 500);
    ShowExportResult(ExportPicture(path, m_model, m_view, size.x, size.y, *CurrentSeams().fileCalls));
}

void PlotFrame::OnExportData(wxCommandEvent &)
{
    std::string path;
    if (!CurrentSeams().chooseFile(this, wxT("Export data"), wxT("readings.csv"), wxT("CSV file (*.csv)|*.csv"),
                                   wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path))
        return;
    ShowExportResult(ExportTidyCsv(path, m_model, *CurrentSeams().fileCalls));
}

void PlotFrame::ShowExportResult(const qtx::FileResult &result)
{
    // Success is silent; a failure shows the message carried by the result.
    if (!result.ok)
        CurrentSeams().messageBox(ShowableText(result.Message()), wxT("QTX4720 Plot"), wxOK | wxICON_ERROR);
}
