// View > Plot: the plot window and the feed that hands it the engine's readings.
#include "FrameQTX4720.h"

#include <wx/weakref.h>

#include "Capacitance.h"
#include "PlotFrame.h"

// Listens to the engine for the whole life of the frame once a plot was opened; forwards only
// while the window exists (closing it destroys it, and the weak reference turns null).
class PlotFeed : public qtx::EngineListener {
public:
    explicit PlotFeed(qtx::Engine &engine) : m_engine(engine) { m_engine.AddListener(this); }
    ~PlotFeed() override { m_engine.RemoveListener(this); }
    PlotFeed(const PlotFeed &) = delete;
    PlotFeed &operator=(const PlotFeed &) = delete;

    // Null once the window is closed (destruction may still be pending).
    PlotFrame *Plot() const { return m_plot && !m_plot->IsBeingDeleted() ? m_plot.get() : nullptr; }
    void Attach(PlotFrame *plot)
    {
        m_plot = plot;
        plot->ClearPlot();
        if (m_interruptWatch)
            ShowLimits();
        for (const qtx::Reading &reading : m_engine.RunReadings())
            plot->AddReading(reading);
    }

    void OnRunStarted() override
    {
        m_interruptWatch = m_engine.InterruptMode();
        if (!m_plot)
            return;
        m_plot->ClearPlot();
        if (m_interruptWatch)
            ShowLimits();
    }
    void OnReading(const qtx::Reading &reading, const std::string &) override
    {
        if (m_plot)
            m_plot->AddReading(reading);
    }
    void OnResultsCleared() override
    {
        // Only a watch still going on has readings to come; an ended one has none left to show.
        m_interruptWatch = m_engine.InterruptMode();
        if (m_plot)
            m_plot->ClearPlot();
    }

private:

    void ShowLimits()
    {
        // In the modes the limits were converted in at Start, which the choices may since have left.
        const qtx::InterruptRun &limits = m_engine.InterruptLimits();
        const bool singleX = limits.xSingleEnded;
        const bool singleY = limits.ySingleEnded;
        m_plot->SetLimits(qtx::PlotChannel::X, qtx::RawLimitToPf(static_cast<int32_t>(limits.rawLowX), singleX),
                          qtx::RawLimitToPf(static_cast<int32_t>(limits.rawHighX), singleX));
        if (limits.channelY)
            m_plot->SetLimits(qtx::PlotChannel::Y, qtx::RawLimitToPf(static_cast<int32_t>(limits.rawLowY), singleY),
                              qtx::RawLimitToPf(static_cast<int32_t>(limits.rawHighY), singleY));
    }

    qtx::Engine &m_engine;
    wxWeakRef<PlotFrame> m_plot;
    // The readings the engine holds are of an interrupt watch (their run's mode at its start,
    // which the engine no longer tells once the watch has ended).
    bool m_interruptWatch = false;
};

void FrameQTX4720::AttachPlotFeed()
{
    m_plotFeed = std::make_shared<PlotFeed>(*m_engine);
}

void FrameQTX4720::OnMenuPlot(wxCommandEvent &)
{
    ShowPlot();
}

PlotFrame *FrameQTX4720::ShowPlot()
{
    if (!m_plotFeed)
        m_plotFeed = std::make_shared<PlotFeed>(*m_engine);
    if (PlotFrame *plot = m_plotFeed->Plot()) {
        plot->Show();
        plot->Raise();
        return plot;
    }
    auto *plot = new PlotFrame(this);
    m_plotFeed->Attach(plot);
    plot->Show();
    return plot;
}
