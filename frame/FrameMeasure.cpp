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
    if (!m_setupLoaded) {
        m_textStatus->SetValue(qtx::STATUS_NO_SETUP);
        return;
    }
    if (m_measuring) {
        m_textStatus->SetValue(qtx::STATUS_STILL_RUNNING);
        return;
    }

    auto checkInt = [this](wxTextCtrl *field, const qtx::IntCheck &check) {
        return CheckIntRange(field, static_cast<uint16_t>(check.maximum), static_cast<uint16_t>(check.minimum),
                             &m_parsedInt, true, check.name);
    };
    auto checkDouble = [this](wxTextCtrl *field, const qtx::DoubleCheck &check, double *result) {
        return CheckDoubleRange(field, check.maximum, check.minimum, result, true, check.name, check.unit);
    };

    if (!m_checkInterruptMode->GetValue()) {
        if (!checkInt(m_textNumMeasurements, qtx::CHECK_NUM_MEASUREMENTS))
            return;
        const int32_t number = m_parsedInt;
        m_measureConfig = qtx::MeasureConfigWord(0, number);
        if (!checkInt(m_textAverage, qtx::CHECK_AVERAGE))
            return;
        const int32_t average = m_parsedInt;
        m_measureConfig = qtx::MeasureConfigWord(average, number);
        if (number < average) {
            m_textStatus->SetValue(qtx::STATUS_AVERAGE_ABOVE_NUMBER);
            return;
        }
        if (!checkInt(m_textStartupTime, qtx::CHECK_STARTUP_TIME))
            return;
        const int32_t startup = m_parsedInt;
        m_measureTiming = qtx::MeasureTimingWord(0, startup);
        if (!checkInt(m_textMeasureInterval, qtx::CHECK_MEASURE_INTERVAL))
            return;
        const int32_t interval = m_parsedInt;
        m_measureTiming = qtx::MeasureTimingWord(interval, startup);

        m_modeName = qtx::NORMAL_MODE_NAME;
        m_measureCommand = qtx::MeasureCommand(false, m_checkChannelY->GetValue());
        qtx::BuildNormalReport(m_outReport, m_measureCommand, m_measureConfig, m_measureTiming);
        m_startupTime = static_cast<uint16_t>(startup);
        m_measureInterval = static_cast<uint16_t>(interval);
        if (m_startupTime != 0)
            CurrentSeams().sleeper->SleepMs(m_startupTime * 1000u);
        m_measureCount = 0;
        m_averageIndex = 1;
        m_sumX = 0;
        m_sumY = 0;
        m_measureTarget = static_cast<uint16_t>(number);
        m_measuring = true;
        m_textStatus->SetValue(FromCore(qtx::StartStatusText(false)));
        return;
    }

    if (!checkInt(m_textInterruptTime, qtx::CHECK_INTERRUPT_TIME))
        return;
    m_interruptTime = static_cast<uint16_t>(m_parsedInt);

    const bool channelY = m_checkChannelY->GetValue();
    const qtx::DoubleCheck lowX = qtx::LowLimitXCheck(channelY);
    const qtx::DoubleCheck highX = qtx::HighLimitXCheck(channelY);
    if (!checkDouble(m_textLowerLimitX, lowX, &m_limitLowX) || !checkDouble(m_textUpperLimitX, highX, &m_limitHighX))
        return;
    if (channelY && (!checkDouble(m_textLowerLimitY, qtx::CHECK_LOW_LIMIT_Y, &m_limitLowY) ||
                     !checkDouble(m_textUpperLimitY, qtx::CHECK_HIGH_LIMIT_Y, &m_limitHighY)))
        return;
    if (m_limitLowX > m_limitHighX) {
        CurrentSeams().messageBox(qtx::LIMIT_ORDER_X, qtx::MESSAGE_CAPTION, wxOK | wxCENTRE);
        return;
    }
    if (channelY && m_limitLowY > m_limitHighY) {
        CurrentSeams().messageBox(qtx::LIMIT_ORDER_Y, qtx::MESSAGE_CAPTION, wxOK | wxCENTRE);
        return;
    }

    struct Limit {
        double &value;
        wxTextCtrl *field;
        bool singleEnded;
    };
    const bool xSingleEnded = ShowsSingleEnded(m_choiceModeX);
    const bool ySingleEnded = ShowsSingleEnded(m_choiceModeY);
    std::vector<Limit> limits = {{m_limitLowX, m_textLowerLimitX, xSingleEnded},
                                 {m_limitHighX, m_textUpperLimitX, xSingleEnded}};
    if (channelY) {
        limits.push_back({m_limitLowY, m_textLowerLimitY, ySingleEnded});
        limits.push_back({m_limitHighY, m_textUpperLimitY, ySingleEnded});
    }
    // From here on the limits are held as the raw values the board compares with.
    for (Limit &limit : limits)
        limit.value = qtx::LimitToRaw(limit.value, limit.singleEnded);
    for (Limit &limit : limits)
        limit.field->SetValue(FromCore(qtx::RawLimitText(static_cast<int32_t>(limit.value), limit.singleEnded)));
    m_measureCommand = qtx::MeasureCommand(true, channelY);

    m_modeName = qtx::INTERRUPT_MODE_NAME;
    qtx::BuildInterruptReport(m_outReport, m_measureCommand, m_interruptTime, static_cast<int32_t>(m_limitLowX),
                              static_cast<int32_t>(m_limitHighX));
    m_measuring = true;
    m_interruptMode = true;
    m_measureCount = 0;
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
    m_measuring = false;
    m_interruptMode = false;
    m_textStatus->SetValue(
        FromCore(qtx::StopStatusText(m_checkInterruptMode->GetValue(), m_measureCount, m_measureTarget)));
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
    m_csvResults.clear();
    m_textStatus->SetValue(qtx::STATUS_RESET);
}

void FrameQTX4720::NormalCycle()
{
    if (m_measureInterval != 0)
        CurrentSeams().sleeper->SleepMs(m_measureInterval * qtx::MEASURE_INTERVAL_UNIT_MS);
    qtx::WriteMeasureNumber(m_outReport, m_measureCount);

    const bool twoChannels = qtx::HasChannelY(m_measureCommand);
    const qtx::NormalCycleResult cycle = qtx::RunNormalCycle(
        [this](uint8_t *in) {
            return TransferReport(m_outReport, in, qtx::MEASURE_DELAY_WRITE_MS, qtx::MEASURE_DELAY_READ_MS);
        },
        twoChannels, m_inReport, m_inReport2, m_inReport3);
    m_cycleDone = true;

    if (cycle.outcome == qtx::CycleOutcome::FirstTransferFailed) {
        m_connected = false;
        PerformStop();
        return;
    }
    if (cycle.outcome == qtx::CycleOutcome::NoAgreement) {
        PerformStop();
        m_textStatus->SetValue(qtx::STATUS_NO_AGREEMENT);
        return;
    }

    ++m_measureCount;
    const int average = qtx::ConfigAverage(m_measureConfig);
    const qtx::AverageResult group =
        qtx::AddToAverage(m_averageIndex, m_sumX, m_sumY, cycle.x1, cycle.y1, twoChannels, average);
    if (!group.complete)
        return;

    m_capX = qtx::RawToCapacitance(group.averageX, qtx::RAW_ZERO, m_channelXMode != 0);
    if (twoChannels)
        m_capY = qtx::RawToCapacitance(group.averageY, qtx::RAW_ZERO, m_channelYMode != 0);
    const qtx::ChannelResult x{group.averageX, m_capX};
    const qtx::ChannelResult y{group.averageY, m_capY};
    m_textResults->AppendText(FromCore(qtx::NormalResultLog(twoChannels, m_measureCount, x, y)));
    m_csvResults += qtx::NormalResultCsv(twoChannels, m_measureCount, x, y);
}

void FrameQTX4720::InterruptCycle()
{
    const bool twoChannels = qtx::HasChannelY(m_measureCommand);
    const qtx::InterruptReadResult read = qtx::RunInterruptRead(
        [this](uint8_t *in) {
            return TransferReport(m_outReport, in, qtx::MEASURE_DELAY_WRITE_MS, qtx::MEASURE_DELAY_READ_MS);
        },
        twoChannels, m_inReport, m_inReport2);
    if (!read.firstTransferOk) {
        PerformStop();
        m_connected = false;
        return;
    }

    m_sumX = read.x1;
    m_capX = qtx::RawToCapacitance(read.x1, qtx::RAW_ZERO, m_channelXMode != 0);
    if (twoChannels) {
        m_sumY = read.y1;
        m_capY = qtx::RawToCapacitance(read.y1, qtx::RAW_ZERO, m_channelYMode != 0);
    }

    const qtx::InterruptHit hit = qtx::EvaluateInterrupt(twoChannels, read.x1, read.y1, m_limitLowX, m_limitHighX,
                                                         m_limitLowY, m_limitHighY);
    if (hit == qtx::InterruptHit::None) {
        const unsigned wait = m_interruptTime > qtx::INTERRUPT_WAIT_OFFSET_MS
                                  ? m_interruptTime - qtx::INTERRUPT_WAIT_OFFSET_MS
                                  : 0u;
        CurrentSeams().sleeper->SleepMs(wait);
        return;
    }

    const qtx::ChannelResult x{read.x1, m_capX};
    const qtx::ChannelResult y{read.y1, m_capY};
    m_textResults->AppendText(FromCore(qtx::InterruptResultLog(hit, x, y)));
    m_csvResults += qtx::InterruptResultCsv(hit, x, y);
    m_sumX = 0;
    m_sumY = 0;
    m_interruptMode = false;
    m_measuring = false;
    PerformStop();
}
