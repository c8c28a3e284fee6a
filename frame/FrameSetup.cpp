#include "FrameQTX4720.h"

#include "CoreText.h"

#include "NumberParse.h"
#include "Seams.h"
#include "SetupReports.h"
#include "TextFormat.h"
#include "ValueChecks.h"

namespace {

const wxString SINGLE_ENDED = wxT("Single-ended");
const wxString DIFFERENTIAL = wxT("Differential");

bool ShowsSingleEnded(const wxChoice *choice)
{
    return choice->GetStringSelection() == SINGLE_ENDED;
}

bool ShowsNothing(const wxChoice *choice)
{
    return choice->GetStringSelection().empty();
}

wxString PfText(double pf)
{
    return FromCore(qtx::FormatPf(pf));
}

} // namespace

bool FrameQTX4720::CheckIntRange(wxTextCtrl *textControl, uint16_t maximum, uint16_t minimum, int32_t *result,
                                 bool toStatusLine, const wxString &name)
{
    *result = qtx::ParseIntText(ToCore(textControl->GetValue()));
    if (qtx::IntInRange(*result, minimum, maximum))
        return true;
    const wxString message = FromCore(qtx::IntRangeViolation(ToCore(name), minimum, maximum));
    if (toStatusLine)
        m_textStatus->SetValue(message);
    else
        ShowError(message);
    return false;
}

bool FrameQTX4720::CheckDoubleRange(wxTextCtrl *textControl, double maximum, double minimum, double *result,
                                    bool toStatusLine, const wxString &name, const wxString &unit)
{
    *result = qtx::ParseDoubleText(ToCore(textControl->GetValue()));
    if (qtx::DoubleInRange(*result, minimum, maximum))
        return true;
    const wxString message = FromCore(qtx::DoubleRangeViolation(ToCore(name), minimum, maximum, ToCore(unit)));
    if (toStatusLine)
        m_textStatus->SetValue(message);
    else
        ShowError(message);
    return false;
}

bool FrameQTX4720::SendSetupCommand(uint16_t command, bool answered, unsigned int delayBeforeWrite,
                                    unsigned int delayBeforeRead, const wxString &failure)
{
    m_setupCommand = command;
    qtx::BuildSetupReport(m_outReport, m_setupCommand, m_calibConstX, m_calibConstY, m_registerCpx, m_registerCpy,
                          m_channelModeBits);
    const bool sent = answered ? TransferReport(m_outReport, m_inReport, delayBeforeWrite, delayBeforeRead)
                               : WriteReport(m_outReport);
    if (sent)
        return true;
    // The monitor searches for the board again on the next tick.
    ShowError(failure);
    m_connected = false;
    return false;
}

void FrameQTX4720::OnConfirm(wxCommandEvent &)
{
    if (!m_checkChannelX->GetValue()) {
        ShowError(wxT("Setup aborted\nFailure: Channel X must be selected"));
        return;
    }
    if (ShowsNothing(m_choiceModeX)) {
        ShowError(wxT("Setup aborted\nFailure: Select measure mode for Channel X "));
        return;
    }
    if (m_checkChannelY->GetValue() && ShowsNothing(m_choiceModeY)) {
        ShowError(wxT("Setup aborted\nFailure: Select measure mode for Channel Y "));
        return;
    }
    m_gaugeSetup->SetValue(20);

    m_channelXActive = true;
    m_channelYActive = m_checkChannelY->GetValue();
    m_channelXMode = m_choiceModeX->GetSelection();
    m_channelYMode = m_choiceModeY->GetSelection();

    struct CapacitanceRow {
        wxCheckBox *active;
        wxTextCtrl *text;
        const qtx::DoubleCheck &check;
        uint16_t &word;
        bool positive;
    };
    const CapacitanceRow rows[4] = {
        {m_checkPosCapX, m_textPosCapX, qtx::CHECK_POS_CAP_X, m_registerCpx, true},
        {m_checkNegCapX, m_textNegCapX, qtx::CHECK_NEG_CAP_X, m_registerCpx, false},
        {m_checkPosCapY, m_textPosCapY, qtx::CHECK_POS_CAP_Y, m_registerCpy, true},
        {m_checkNegCapY, m_textNegCapY, qtx::CHECK_NEG_CAP_Y, m_registerCpy, false},
    };

    if (m_checkAutoDetermination->GetValue()) {
        m_autoCapacitance = true;
        const bool channelY = m_checkChannelY->GetValue();
        m_channelModeBits = qtx::ChannelModeBits(ShowsSingleEnded(m_choiceModeX), channelY,
                                                 ShowsSingleEnded(m_choiceModeY));
        if (!SendSetupCommand(qtx::AutoCapacitanceCommand(channelY), true, qtx::AUTO_CAPACITANCE_DELAY_WRITE_MS,
                              qtx::AUTO_CAPACITANCE_DELAY_READ_MS,
                              wxT("Failure during USB read operation (Adjust Capacitance)")))
            return;
        m_registerCpx = qtx::ReadWord(m_inReport, 0);
        if (channelY)
            m_registerCpy = qtx::ReadWord(m_inReport, 2);
        // The Y rows are shown from whatever CPY holds, also with channel Y off.
        for (const CapacitanceRow &row : rows) {
            const qtx::RegisterRow shown = row.positive ? qtx::PositiveRow(row.word) : qtx::NegativeRow(row.word);
            row.active->SetValue(shown.active);
            if (shown.active) {
                m_parsedDouble = qtx::StepsToPf(shown.steps);
                row.text->SetValue(PfText(m_parsedDouble));
            } else {
                row.text->Clear();
            }
        }
    } else {
        m_autoCapacitance = false;
        m_registerCpx = qtx::RegisterModeBase(!ShowsSingleEnded(m_choiceModeX));
        m_registerCpy = qtx::RegisterModeBase(!ShowsSingleEnded(m_choiceModeY));
        for (const CapacitanceRow &row : rows) {
            if (!row.active->GetValue())
                continue;
            if (!CheckDoubleRange(row.text, row.check.maximum, row.check.minimum, &m_parsedDouble, false,
                                  row.check.name, row.check.unit))
                return;
            const int steps = qtx::PfToSteps(m_parsedDouble);
            row.word = row.positive ? qtx::WithPositiveRow(row.word, steps) : qtx::WithNegativeRow(row.word, steps);
            m_parsedDouble = qtx::StepsToPf(steps);
            row.text->SetValue(PfText(m_parsedDouble));
        }
        if (!SendSetupCommand(qtx::SetCapacitanceCommand(m_checkChannelY->GetValue()), false, 0, 0,
                              wxT("Failure during USB write operation (Adjust Capacitance)")))
            return;
    }

    m_gaugeSetup->SetValue(60);

    if (m_checkAutoCalibration->GetValue()) {
        m_autoCalibration = true;
        const bool channelY = m_checkChannelY->GetValue();
        if (!SendSetupCommand(qtx::AutoCalibrationCommand(channelY), true, qtx::AUTO_CALIBRATION_DELAY_WRITE_MS,
                              qtx::AUTO_CALIBRATION_DELAY_READ_MS,
                              wxT("Failure during USB read operation (Calibration)")))
            return;
        m_calibConstX = qtx::ReadWord(m_inReport, 0);
        m_textCalibConstX->SetValue(RegisterText(m_calibConstX));
        if (channelY) {
            m_calibConstY = qtx::ReadWord(m_inReport, 2);
            m_textCalibConstY->SetValue(RegisterText(m_calibConstY));
        }
    } else {
        m_autoCalibration = false;
        const bool channelY = m_checkChannelY->GetValue();
        if (!CheckIntRange(m_textCalibConstX, qtx::CHECK_CALIB_X.maximum, qtx::CHECK_CALIB_X.minimum, &m_parsedInt,
                           false, qtx::CHECK_CALIB_X.name))
            return;
        m_calibConstX = static_cast<uint16_t>(m_parsedInt & 0xFFFF);
        if (channelY) {
            if (!CheckIntRange(m_textCalibConstY, qtx::CHECK_CALIB_Y.maximum, qtx::CHECK_CALIB_Y.minimum,
                               &m_parsedInt, false, qtx::CHECK_CALIB_Y.name))
                return;
            m_calibConstY = static_cast<uint16_t>(m_parsedInt & 0xFFFF);
        }
        if (!SendSetupCommand(qtx::SetCalibrationCommand(channelY), false, 0, 0,
                              wxT("Failure during USB write operation (Calibration)")))
            return;
    }

    m_gaugeSetup->SetValue(100);
    m_setupLoaded = true;
    m_statusBar->SetStatusText(wxT("Setup data loaded"), 1);
}

void FrameQTX4720::OnClear(wxCommandEvent &)
{
    m_checkChannelX->SetValue(true);
    m_channelXActive = true;
    m_checkChannelY->SetValue(false);
    m_channelYActive = false;
    m_choiceModeX->SetSelection(0);
    m_channelXMode = 0;
    m_choiceModeY->SetSelection(wxNOT_FOUND);
    m_channelYMode = 0;
    m_choiceModeY->Enable(false);
    m_gaugeSetup->SetValue(33);
    m_checkAutoCalibration->SetValue(false);
    m_autoCalibration = false;
    m_textCalibConstX->SetValue(RegisterText(qtx::CALIB_CONST_DEFAULT));
    m_calibConstX = qtx::CALIB_CONST_DEFAULT;
    m_textCalibConstX->Enable(true);
    m_textCalibConstY->SetValue(RegisterText(qtx::CALIB_CONST_DEFAULT));
    m_calibConstY = qtx::CALIB_CONST_DEFAULT;
    m_textCalibConstY->Enable(false);
    m_gaugeSetup->SetValue(66);
    m_checkAutoDetermination->SetValue(false);
    m_autoCapacitance = false;
    m_checkPosCapX->SetValue(false);
    m_registerCpx = 0;
    m_checkPosCapX->Enable(true);
    m_textPosCapX->Clear();
    m_textPosCapX->Enable(false);
    m_checkNegCapX->SetValue(false);
    m_checkNegCapX->Enable(false);
    m_textNegCapX->Clear();
    m_textNegCapX->Enable(false);
    m_checkPosCapY->SetValue(false);
    m_registerCpy = 0;
    m_checkPosCapY->Enable(false);
    m_textPosCapY->Clear();
    m_textPosCapY->Enable(false);
    m_checkNegCapY->SetValue(false);
    m_checkNegCapY->Enable(false);
    m_textNegCapY->Clear();
    m_textNegCapY->Enable(false);
    m_setupLoaded = false;
    m_gaugeSetup->SetValue(100);
}

void FrameQTX4720::OnActivateChannelX(wxCommandEvent &)
{
    const bool checked = m_checkChannelX->GetValue();
    for (wxWindow *control : {static_cast<wxWindow *>(m_checkChannelY), static_cast<wxWindow *>(m_choiceModeX),
                              static_cast<wxWindow *>(m_checkAutoCalibration),
                              static_cast<wxWindow *>(m_textCalibConstX),
                              static_cast<wxWindow *>(m_checkAutoDetermination),
                              static_cast<wxWindow *>(m_checkPosCapX)})
        control->Enable(checked);
    m_textPosCapX->Enable(false);
    const bool negativeRow = checked && !ShowsSingleEnded(m_choiceModeX);
    m_checkNegCapX->Enable(negativeRow);
    m_textNegCapX->Enable(negativeRow);
}

namespace {

// A mode change resets the channel's negative row: it only exists in differential mode, and
// then only when the board does not determine it.
void ApplyModeChange(wxChoice *mode, uint16_t &word, wxCheckBox *autoDetermination, wxCheckBox *negActive,
                     wxTextCtrl *negText)
{
    const wxString shown = mode->GetStringSelection();
    if (shown == SINGLE_ENDED) {
        word = 0;
        negActive->Enable(false);
        negActive->SetValue(false);
        negText->Enable(false);
        negText->Clear();
    }
    if (shown == DIFFERENTIAL) {
        word = 0;
        negActive->Enable(!autoDetermination->GetValue());
        negActive->SetValue(false);
        negText->Enable(false);
        negText->Clear();
    }
}

} // namespace

void FrameQTX4720::OnModeChannelX(wxCommandEvent &)
{
    ApplyModeChange(m_choiceModeX, m_registerCpx, m_checkAutoDetermination, m_checkNegCapX, m_textNegCapX);
}

void FrameQTX4720::OnModeChannelY(wxCommandEvent &)
{
    ApplyModeChange(m_choiceModeY, m_registerCpy, m_checkAutoDetermination, m_checkNegCapY, m_textNegCapY);
}

void FrameQTX4720::OnActivateChannelY(wxCommandEvent &)
{
    if (m_checkChannelY->GetValue()) {
        m_choiceModeY->Enable(true);
        m_textCalibConstY->Enable(!m_checkAutoCalibration->GetValue());
        m_checkPosCapY->Enable(!m_checkAutoDetermination->GetValue());
        m_textPosCapY->Enable(false);
        if (ShowsSingleEnded(m_choiceModeY))
            m_checkNegCapY->Enable(false);
        else
            m_checkNegCapY->Enable(!m_checkAutoDetermination->GetValue());
        m_textNegCapY->Enable(false);
    } else {
        for (wxWindow *control :
             {static_cast<wxWindow *>(m_choiceModeY), static_cast<wxWindow *>(m_textCalibConstY),
              static_cast<wxWindow *>(m_checkPosCapY), static_cast<wxWindow *>(m_textPosCapY),
              static_cast<wxWindow *>(m_checkNegCapY), static_cast<wxWindow *>(m_textNegCapY)})
            control->Enable(false);
    }
}

void FrameQTX4720::OnAutoCalibration(wxCommandEvent &)
{
    if (m_checkAutoCalibration->GetValue()) {
        m_textCalibConstX->Enable(false);
        m_textCalibConstY->Enable(false);
    } else {
        m_textCalibConstX->Enable(true);
        m_textCalibConstY->Enable(m_checkChannelY->GetValue());
    }
}

void FrameQTX4720::OnAutoDetermination(wxCommandEvent &)
{
    if (m_checkAutoDetermination->GetValue()) {
        for (wxWindow *control :
             {static_cast<wxWindow *>(m_checkPosCapX), static_cast<wxWindow *>(m_checkNegCapX),
              static_cast<wxWindow *>(m_checkPosCapY), static_cast<wxWindow *>(m_checkNegCapY),
              static_cast<wxWindow *>(m_textPosCapX), static_cast<wxWindow *>(m_textNegCapX),
              static_cast<wxWindow *>(m_textPosCapY), static_cast<wxWindow *>(m_textNegCapY)})
            control->Enable(false);
        return;
    }
    m_checkPosCapX->Enable(true);
    m_checkNegCapX->Enable(m_choiceModeX->GetStringSelection() == DIFFERENTIAL);
    if (m_checkChannelY->GetValue()) {
        m_checkPosCapY->Enable(true);
        m_checkNegCapY->Enable(m_choiceModeY->GetStringSelection() == DIFFERENTIAL);
    }
}

void FrameQTX4720::OnActivePosCapX(wxCommandEvent &)
{
    m_textPosCapX->Enable(m_checkPosCapX->GetValue());
}

void FrameQTX4720::OnActiveNegCapX(wxCommandEvent &)
{
    m_textNegCapX->Enable(m_checkNegCapX->GetValue());
}

void FrameQTX4720::OnActivePosCapY(wxCommandEvent &)
{
    m_textPosCapY->Enable(m_checkPosCapY->GetValue());
}

void FrameQTX4720::OnActiveNegCapY(wxCommandEvent &)
{
    m_textNegCapY->Enable(m_checkNegCapY->GetValue());
}
