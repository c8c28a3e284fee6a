#include "FrameQTX4720.h"

#include "CoreText.h"

#include <vector>

#include "Capacitance.h"
#include "MeasureCycle.h"
#include "MeasureReports.h"
#include "MeasureStatus.h"
#include "Seams.h"
#include "ValueChecks.h"

namespace {

bool ShowsSingleEnded(const wxChoice *choice)
{
    return choice->GetStringSelection() == wxT("Single-ended");
}

} // namespace

void FrameQTX4720::OnInterruptMode(wxCommandEvent &)
{
    wxTextCtrl *normalFields[] = {m_textNumMeasurements, m_textStartupTime, m_textMeasureInterval, m_textAverage};
    if (m_checkInterruptMode->GetValue()) {
        m_textInterruptTime->Enable(true);
        m_textInterruptTime->SetValue(wxT("600"));
        m_textLowerLimitX->Enable(true);
        m_textUpperLimitX->Enable(true);
        if (m_checkChannelY->GetValue()) {
            m_textLowerLimitY->Enable(true);
            m_textUpperLimitY->Enable(true);
        }
        for (wxTextCtrl *field : normalFields)
            field->Enable(false);
    } else {
        for (wxTextCtrl *field : {m_textInterruptTime, m_textLowerLimitX, m_textUpperLimitX, m_textLowerLimitY,
                                  m_textUpperLimitY})
            field->Enable(false);
        for (wxTextCtrl *field : normalFields)
            field->Enable(true);
    }
}

void FrameQTX4720::OnStart(wxCommandEvent &)
{
    // While Confirm's automatic steps run the setup is not settled yet.
    if (m_busy)
        return;
    if (!m_engine->Setup().loaded) {
        m_textStatus->SetValue(qtx::STATUS_NO_SETUP);
        return;
    }
    if (m_engine->Measuring()) {
        m_textStatus->SetValue(qtx::STATUS_STILL_RUNNING);
        return;
    }

    // What the checks passed so far is stored at once: the results file shows it even when a
    // later check stops the start.
    qtx::MeasureSettings settings = m_engine->Settings();
    int32_t parsed = 0;
    auto checkInt = [this, &parsed](wxTextCtrl *field, const qtx::IntCheck &check) {
        return CheckIntRange(field, static_cast<uint16_t>(check.maximum), static_cast<uint16_t>(check.minimum),
                             &parsed, true, check.name);
    };
    auto checkDouble = [this](wxTextCtrl *field, const qtx::DoubleCheck &check, double *result) {
        return CheckDoubleRange(field, check.maximum, check.minimum, result, true, check.name, check.unit);
    };
    auto store = [this, &settings] { m_engine->StoreSettings(settings); };

    if (!m_checkInterruptMode->GetValue()) {
        qtx::NormalRun run;
        if (!checkInt(m_textNumMeasurements, qtx::CHECK_NUM_MEASUREMENTS))
            return;
        run.number = parsed;
        settings.measureConfig = qtx::MeasureConfigWord(0, run.number);
        store();
        if (!checkInt(m_textAverage, qtx::CHECK_AVERAGE))
            return;
        run.average = parsed;
        settings.measureConfig = qtx::MeasureConfigWord(run.average, run.number);
        store();
        if (run.number < run.average) {
            m_textStatus->SetValue(qtx::STATUS_AVERAGE_ABOVE_NUMBER);
            return;
        }
        if (!checkInt(m_textStartupTime, qtx::CHECK_STARTUP_TIME))
            return;
        run.startupS = parsed;
        settings.measureTiming = qtx::MeasureTimingWord(0, run.startupS);
        store();
        if (!checkInt(m_textMeasureInterval, qtx::CHECK_MEASURE_INTERVAL))
            return;
        run.interval = parsed;
        settings.measureTiming = qtx::MeasureTimingWord(run.interval, run.startupS);
        store();

        run.channelY = m_checkChannelY->GetValue();
        // The start-up time is a due time in the engine: the window stays live meanwhile.
        m_engine->StartNormal(run);
        m_textStatus->SetValue(FromCore(qtx::StartStatusText(false)));
        return;
    }

    if (!checkInt(m_textInterruptTime, qtx::CHECK_INTERRUPT_TIME))
        return;
    qtx::InterruptRun run;
    run.interruptTime = static_cast<uint16_t>(parsed);
    settings.interruptTime = run.interruptTime;
    store();

    run.channelY = m_checkChannelY->GetValue();
    const bool channelY = run.channelY;
    double lowX = 0.0;
    double highX = 0.0;
    double lowY = 0.0;
    double highY = 0.0;
    const qtx::DoubleCheck lowXCheck = qtx::LowLimitXCheck(channelY);
    const qtx::DoubleCheck highXCheck = qtx::HighLimitXCheck(channelY);
    if (!checkDouble(m_textLowerLimitX, lowXCheck, &lowX) || !checkDouble(m_textUpperLimitX, highXCheck, &highX))
        return;
    if (channelY && (!checkDouble(m_textLowerLimitY, qtx::CHECK_LOW_LIMIT_Y, &lowY) ||
                     !checkDouble(m_textUpperLimitY, qtx::CHECK_HIGH_LIMIT_Y, &highY)))
        return;
    if (lowX > highX) {
        CurrentSeams().messageBox(qtx::LIMIT_ORDER_X, qtx::MESSAGE_CAPTION, wxOK | wxCENTRE);
        return;
    }
    if (channelY && lowY > highY) {
        CurrentSeams().messageBox(qtx::LIMIT_ORDER_Y, qtx::MESSAGE_CAPTION, wxOK | wxCENTRE);
        return;
    }

    struct Limit {
        double pf;
        double &raw;
        wxTextCtrl *field;
        bool singleEnded;
    };
    const bool xSingleEnded = ShowsSingleEnded(m_choiceModeX);
    const bool ySingleEnded = ShowsSingleEnded(m_choiceModeY);
    std::vector<Limit> limits = {{lowX, run.rawLowX, m_textLowerLimitX, xSingleEnded},
                                 {highX, run.rawHighX, m_textUpperLimitX, xSingleEnded}};
    if (channelY) {
        limits.push_back({lowY, run.rawLowY, m_textLowerLimitY, ySingleEnded});
        limits.push_back({highY, run.rawHighY, m_textUpperLimitY, ySingleEnded});
    }
    // The board compares raw values; the fields show what those are in pF.
    for (Limit &limit : limits)
        limit.raw = qtx::LimitToRaw(limit.pf, limit.singleEnded);
    for (Limit &limit : limits)
        limit.field->SetValue(FromCore(qtx::RawLimitText(static_cast<int32_t>(limit.raw), limit.singleEnded)));

    m_engine->StartInterrupt(run);
    m_textStatus->SetValue(FromCore(qtx::StartStatusText(true)));
}

void FrameQTX4720::PerformStop()
{
    // Ends the run exactly as a click on Stop would.
    wxCommandEvent click(wxEVT_BUTTON, m_buttonStop->GetId());
    click.SetEventObject(m_buttonStop);
    m_buttonStop->Command(click);
}

void FrameQTX4720::OnStop(wxCommandEvent &)
{
    m_engine->Stop();
    m_textStatus->SetValue(FromCore(qtx::StopStatusText(m_checkInterruptMode->GetValue(), m_engine->MeasureCount(),
                                                        m_engine->MeasureTarget())));
}

void FrameQTX4720::OnReset(wxCommandEvent &)
{
    const std::pair<wxTextCtrl *, const wxChar *> defaults[] = {{m_textNumMeasurements, wxT("1")},
                                                                {m_textStartupTime, wxT("0")},
                                                                {m_textMeasureInterval, wxT("0")},
                                                                {m_textAverage, wxT("1")}};
    for (const auto &field : defaults) {
        field.first->SetValue(field.second);
        field.first->Enable(true);
    }
    m_checkInterruptMode->SetValue(false);
    for (wxTextCtrl *field : {m_textInterruptTime, m_textLowerLimitX, m_textUpperLimitX, m_textLowerLimitY,
                              m_textUpperLimitY}) {
        field->Enable(false);
        field->Clear();
    }
    m_textResults->Clear();
    m_engine->ClearResults();
    m_textStatus->SetValue(qtx::STATUS_RESET);
}

void FrameQTX4720::OnReading(const qtx::Reading &, const std::string &logText)
{
    if (!logText.empty())
        m_textResults->AppendText(FromCore(logText));
}

void FrameQTX4720::OnRunEnded(qtx::RunEnd end)
{
    PerformStop();
    if (end == qtx::RunEnd::NoAgreement)
        m_textStatus->SetValue(qtx::STATUS_NO_AGREEMENT);
}
