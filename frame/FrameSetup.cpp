/*
 * Runs the Setup page: it keeps the fields' enabled states in step with the switches, and carries
 * the page to the engine and the outcome back. A switch's handler calls an Apply method, which
 * asks OpenFields what the interlocks allow and enables the controls to match. Confirm checks the
 * page's texts, keeps the request in m_setupRequest and starts the engine; the engine then reports
 * through OnCapacitanceStage and OnSetupEnded, which read that request to know which fields to
 * fill. While m_busy is set, Confirm and Clear do nothing.
 */
#include "FrameQTX4720.h"

#include "CoreText.h"

#include <array>

#include <wx/utils.h>

#include "NumberParse.h"
#include "Seams.h"
#include "SetupForm.h"
#include "SetupReports.h"
#include "TextFormat.h"

// wxWidgets counts nested busy cursors, so each begin needs its own end. Returning when nothing
// changes keeps the pairs matched, even if false is set twice in a row.
void FrameQTX4720::SetBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        wxBeginBusyCursor();
    else
        wxEndBusyCursor();
}

// Reads the controls as they stand now, so a caller must change a switch before asking. A choice
// with nothing selected gives an empty mode text.
qtx::SetupFieldsOpen FrameQTX4720::OpenFields() const
{
    qtx::SetupSwitches switches;
    switches.channelX = m_checkChannelX->GetValue();
    switches.channelY = m_checkChannelY->GetValue();
    switches.modeTextX = ToCore(m_choiceModeX->GetStringSelection());
    switches.modeTextY = ToCore(m_choiceModeY->GetStringSelection());
    switches.autoCalibration = m_checkAutoCalibration->GetValue();
    switches.autoDetermination = m_checkAutoDetermination->GetValue();
    return qtx::OpenSetupFields(switches);
}

// The texts go out as typed, with no parsing. Channel X's switch is not among the fields filled
// here, which is why OnConfirm passes it to the check separately.
qtx::SetupFileData FrameQTX4720::SetupPageTexts() const
{
    qtx::SetupFileData page;
    page.modeTextX = ToCore(m_choiceModeX->GetStringSelection());
    page.channelYActive = m_checkChannelY->GetValue();
    page.modeTextY = ToCore(m_choiceModeY->GetStringSelection());
    page.autoCalibration = m_checkAutoCalibration->GetValue();
    page.calibConstXText = ToCore(m_textCalibConstX->GetValue());
    page.calibConstYText = ToCore(m_textCalibConstY->GetValue());
    page.autoDetermination = m_checkAutoDetermination->GetValue();
    page.posCapX = {m_checkPosCapX->GetValue(), ToCore(m_textPosCapX->GetValue())};
    page.negCapX = {m_checkNegCapX->GetValue(), ToCore(m_textNegCapX->GetValue())};
    page.posCapY = {m_checkPosCapY->GetValue(), ToCore(m_textPosCapY->GetValue())};
    page.negCapY = {m_checkNegCapY->GetValue(), ToCore(m_textNegCapY->GetValue())};
    return page;
}

void FrameQTX4720::OnConfirm(wxCommandEvent &)
{
    // The board is still working on the previous Confirm.
    if (m_busy)
        return;
    // An aborted check leaves the page as it was: the gauge and the row texts change only after
    // this test.
    const qtx::SetupFormResult form = qtx::CheckSetupForm(SetupPageTexts(), m_checkChannelX->GetValue());
    if (form.outcome == qtx::SetupFormOutcome::Aborted) {
        ShowError(FromCore(form.failure));
        return;
    }
    m_gaugeSetup->SetValue(20);
    // The order must match form.rowTexts: index 0 is positive X, 1 negative X, 2 positive Y, 3
    // negative Y. A row without a text in the result keeps what the user typed.
    wxTextCtrl *rowTexts[4] = {m_textPosCapX, m_textNegCapX, m_textPosCapY, m_textNegCapY};
    for (size_t i = 0; i < 4; ++i)
        if (form.rowTexts[i])
            rowTexts[i]->SetValue(FromCore(*form.rowTexts[i]));
    // A range failure comes after the rows were written back, so the message appears over the
    // updated texts. The gauge stays at 20 and the engine is not called.
    if (form.outcome == qtx::SetupFormOutcome::CapacitanceRange) {
        ShowError(FromCore(form.failure));
        return;
    }

    // Stored before the call because OnCapacitanceStage and OnSetupEnded read it, and must find
    // this request even if they run before Confirm returns.
    m_setupRequest = form.request;
    m_engine->Confirm(form.request);
    // The engine is asked instead of assuming true: if the setup has already ended by now, its end
    // event has come and gone, and nothing would take the busy cursor away again.
    SetBusy(m_engine->SetupBusy());
}

// Writes the determined capacitances back only if this request asked for them; the gauge moves to
// 60 either way. An inactive row is unticked and emptied, so no text from before the determination
// stays in it.
void FrameQTX4720::OnCapacitanceStage()
{
    if (m_setupRequest.autoCapacitance) {
        const std::array<qtx::AdjustRowText, 4> shown = qtx::DeterminedRows(m_engine->Setup());
        const struct {
            wxCheckBox *active;
            wxTextCtrl *text;
        } rows[4] = {{m_checkPosCapX, m_textPosCapX},
                     {m_checkNegCapX, m_textNegCapX},
                     {m_checkPosCapY, m_textPosCapY},
                     {m_checkNegCapY, m_textNegCapY}};
        for (size_t i = 0; i < 4; ++i) {
            rows[i].active->SetValue(shown[i].active);
            if (shown[i].active)
                rows[i].text->SetValue(FromCore(shown[i].text));
            else
                rows[i].text->Clear();
        }
    }
    m_gaugeSetup->SetValue(60);
}

// The busy state ends first, so an error box does not appear under a busy cursor and the page
// accepts Confirm again. After a failure the gauge stays where the last stage left it.
void FrameQTX4720::OnSetupEnded(qtx::SetupEnd end)
{
    SetBusy(false);
    if (end != qtx::SetupEnd::Loaded) {
        ShowError(FromCore(qtx::SetupEndText(end, m_setupRequest)));
        return;
    }
    const qtx::SetupState &setup = m_engine->Setup();
    // Goes by the request, not the checkboxes, which the user may have changed while the board was
    // working. Y's constant is written only if the request included channel Y.
    if (m_setupRequest.autoCalibration) {
        m_textCalibConstX->SetValue(RegisterText(setup.calibConstX));
        if (m_setupRequest.channelY)
            m_textCalibConstY->SetValue(RegisterText(setup.calibConstY));
    }
    m_gaugeSetup->SetValue(100);
    m_statusBar->SetStatusText(wxT("Setup data loaded"), 1);
}

// Sets values and enabled states one by one, because changing a checkbox or a choice from code
// sends no event and so runs none of the handlers below. Refused while busy, since the setup in
// progress still writes into these fields.
void FrameQTX4720::OnClear(wxCommandEvent &)
{
    if (m_busy)
        return;
    m_checkChannelX->SetValue(true);
    m_checkChannelY->SetValue(false);
    m_choiceModeX->SetSelection(0);
    // Nothing is selected for Y, a state that ApplyModeChange and ApplyAutoDetermination both test
    // for.
    m_choiceModeY->SetSelection(wxNOT_FOUND);
    m_choiceModeY->Enable(false);
    m_gaugeSetup->SetValue(33);
    m_checkAutoCalibration->SetValue(false);
    m_textCalibConstX->SetValue(RegisterText(qtx::CALIB_CONST_DEFAULT));
    m_textCalibConstX->Enable(true);
    m_textCalibConstY->SetValue(RegisterText(qtx::CALIB_CONST_DEFAULT));
    m_textCalibConstY->Enable(false);
    m_gaugeSetup->SetValue(66);
    m_checkAutoDetermination->SetValue(false);
    m_checkPosCapX->SetValue(false);
    m_checkPosCapX->Enable(true);
    m_textPosCapX->Clear();
    m_textPosCapX->Enable(false);
    m_checkNegCapX->SetValue(false);
    m_checkNegCapX->Enable(false);
    m_textNegCapX->Clear();
    m_textNegCapX->Enable(false);
    m_checkPosCapY->SetValue(false);
    m_checkPosCapY->Enable(false);
    m_textPosCapY->Clear();
    m_textPosCapY->Enable(false);
    m_checkNegCapY->SetValue(false);
    m_checkNegCapY->Enable(false);
    m_textNegCapY->Clear();
    m_textNegCapY->Enable(false);
    m_engine->ClearSetup();
    m_gaugeSetup->SetValue(100);
}

void FrameQTX4720::OnActivateChannelX(wxCommandEvent &)
{
    ApplyChannelX();
}

void FrameQTX4720::ApplyChannelX()
{
    const bool checked = m_checkChannelX->GetValue();
    // The casts give the braced list a single element type; pointers to different control classes
    // would not deduce one.
    for (wxWindow *control : {static_cast<wxWindow *>(m_checkChannelY), static_cast<wxWindow *>(m_choiceModeX),
                              static_cast<wxWindow *>(m_checkAutoCalibration),
                              static_cast<wxWindow *>(m_textCalibConstX),
                              static_cast<wxWindow *>(m_checkAutoDetermination),
                              static_cast<wxWindow *>(m_checkPosCapX)})
        control->Enable(checked);
    m_textPosCapX->Enable(false);
    const bool negativeRow = OpenFields().negX;
    m_checkNegCapX->Enable(negativeRow);
    m_textNegCapX->Enable(negativeRow);
}

namespace {

// A mode change resets the channel's negative row, which the interlocks open or close.
void ApplyModeChange(const wxChoice *mode, bool negativeOpen, wxCheckBox *negActive, wxTextCtrl *negText)
{
    // With no mode chosen the negative row stays as it is. Otherwise the box is unticked from
    // code, which sends no event, so the text is closed and emptied here as well.
    if (mode->GetSelection() == wxNOT_FOUND)
        return;
    negActive->Enable(negativeOpen);
    negActive->SetValue(false);
    negText->Enable(false);
    negText->Clear();
}

} // namespace

void FrameQTX4720::OnModeChannelX(wxCommandEvent &)
{
    ApplyModeX();
}

// OpenFields reads the choice itself, so the new mode must already be selected; ShowSetupPage
// selects it before calling this.
void FrameQTX4720::ApplyModeX()
{
    ApplyModeChange(m_choiceModeX, OpenFields().negX, m_checkNegCapX, m_textNegCapX);
}

void FrameQTX4720::OnModeChannelY(wxCommandEvent &)
{
    ApplyModeY();
}

void FrameQTX4720::ApplyModeY()
{
    ApplyModeChange(m_choiceModeY, OpenFields().negY, m_checkNegCapY, m_textNegCapY);
}

void FrameQTX4720::OnActivateChannelY(wxCommandEvent &)
{
    ApplyChannelY();
}

// Switching Y off only disables its fields; their ticks, mode and texts stay. Switching it on
// opens each field as the interlocks allow for the mode and the automatic switches.
void FrameQTX4720::ApplyChannelY()
{
    if (m_checkChannelY->GetValue()) {
        const qtx::SetupFieldsOpen open = OpenFields();
        m_choiceModeY->Enable(true);
        m_textCalibConstY->Enable(open.calibY);
        m_checkPosCapY->Enable(open.posY);
        m_textPosCapY->Enable(false);
        m_checkNegCapY->Enable(open.negY);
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
    ApplyAutoCalibration();
}

// Only the enabled states change. The constants stay visible, and after an automatic calibration
// OnSetupEnded replaces them.
void FrameQTX4720::ApplyAutoCalibration()
{
    const qtx::SetupFieldsOpen open = OpenFields();
    m_textCalibConstX->Enable(open.calibX);
    m_textCalibConstY->Enable(open.calibY);
}

void FrameQTX4720::OnAutoDetermination(wxCommandEvent &)
{
    ApplyAutoDetermination();
}

void FrameQTX4720::ApplyAutoDetermination()
{
    // Automatic determination closes all four rows, boxes and texts, without erasing them;
    // OnCapacitanceStage overwrites them once the values are known.
    if (m_checkAutoDetermination->GetValue()) {
        for (wxWindow *control :
             {static_cast<wxWindow *>(m_checkPosCapX), static_cast<wxWindow *>(m_checkNegCapX),
              static_cast<wxWindow *>(m_checkPosCapY), static_cast<wxWindow *>(m_checkNegCapY),
              static_cast<wxWindow *>(m_textPosCapX), static_cast<wxWindow *>(m_textNegCapX),
              static_cast<wxWindow *>(m_textPosCapY), static_cast<wxWindow *>(m_textNegCapY)})
            control->Enable(false);
        return;
    }
    // Here a negative box opens only under a chosen mode, not under a choice that shows nothing.
    const qtx::SetupFieldsOpen open = OpenFields();
    m_checkPosCapX->Enable(open.posX);
    m_checkNegCapX->Enable(open.negX && m_choiceModeX->GetSelection() != wxNOT_FOUND);
    // With channel Y off its boxes are left alone, so ending the automatic mode cannot open a row
    // of an inactive channel.
    if (m_checkChannelY->GetValue()) {
        m_checkPosCapY->Enable(open.posY);
        m_checkNegCapY->Enable(open.negY && m_choiceModeY->GetSelection() != wxNOT_FOUND);
    }
}

// A row's text can be edited only while its box is ticked, and unticking keeps what was typed.
// This runs on a user's click only; code that sets the box must set the text's state itself.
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
