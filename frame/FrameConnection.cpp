#include "FrameQTX4720.h"

#include <cstdio>
#include <cstdlib>

#include "CoreText.h"
#include "awxLed.h"

// The link as the window shows it: the pages' connected and disconnected states, the Info page,
// the status bar and the LED. The engine searches on every tick while no board is known and the
// window changes only when the outcome does. Writing a text, label or picture that is already
// shown makes GTK redraw the window, so the helpers below skip those writes; the window ends in
// exactly the same state.
namespace {

void ShowText(wxTextCtrl *field, const wxString &text)
{
    if (field->GetValue() != text)
        field->ChangeValue(text);
}

void ShowLabel(wxStaticText *label, const wxString &text)
{
    if (label->GetLabel() != text)
        label->SetLabel(text);
}

void ShowStatus(wxStatusBar *bar, int field, const wxString &text)
{
    if (bar->GetStatusText(field) != text)
        bar->SetStatusText(text, field);
}

// Lit in the given colour, then refreshed so that the new picture shows.
void ShowLed(awxLed *led, int colour)
{
    if (led->GetState() == LED_ON && led->GetShownPicture() == colour)
        return;
    led->SetState(LED_ON);
    led->SetColour(colour);
    led->Refresh(true, nullptr);
}

// For the end-to-end test of the Windows build, which runs under Wine and cannot read the screen:
// with QTX4720_PRINT_CONNECTED set, the first connection writes the window's title and the status
// bar's first field to standard output ("Title: QTX4720", "Status: Connected") and closes the
// window, which ends the program.
void PrintConnectedAndClose(wxFrame *frame, wxStatusBar *statusBar)
{
    static bool printed = false;
    if (printed || !std::getenv("QTX4720_PRINT_CONNECTED"))
        return;
    printed = true;
    std::printf("Title: %s\nStatus: %s\n", frame->GetTitle().utf8_str().data(),
                statusBar->GetStatusText(0).utf8_str().data());
    std::fflush(stdout);
    frame->CallAfter([frame] { frame->Close(true); });
}

} // namespace

void FrameQTX4720::TryConnect(bool connected)
{
    if (connected)
        return;
    // The engine searches; the window changes only when the outcome does, so an idle tick with
    // no board costs no more than the search.
    switch (m_engine->CheckConnection()) {
    case qtx::LinkChange::Found:
        SetConnectedState();
        ShowConnectionState();
        PrintConnectedAndClose(this, m_statusBar);
        break;
    case qtx::LinkChange::Absent:
        SetDisconnectedState();
        ShowConnectionState();
        break;
    case qtx::LinkChange::Unchanged:
        break;
    }
}

void FrameQTX4720::SetConnectedState()
{
    m_panelSetup->Enable(true);

    m_checkChannelX->Enable(false);
    m_checkChannelX->SetValue(true);
    m_choiceModeX->Enable(true);
    m_choiceModeX->SetSelection(0);
    m_textCalibConstX->Enable(true);
    m_textCalibConstX->SetValue(RegisterText(qtx::CALIB_CONST_DEFAULT));
    m_checkChannelY->Enable(true);
    m_checkChannelY->SetValue(false);
    m_choiceModeY->Enable(false);
    m_choiceModeY->SetSelection(wxNOT_FOUND);
    m_textCalibConstY->Enable(false);
    m_textCalibConstY->SetValue(RegisterText(qtx::CALIB_CONST_DEFAULT));
    m_checkAutoCalibration->Enable(true);
    m_checkAutoCalibration->SetValue(false);
    m_checkAutoDetermination->Enable(true);
    m_checkAutoDetermination->SetValue(false);
    m_checkPosCapX->Enable(true);
    m_checkPosCapX->SetValue(false);
    m_textPosCapX->Enable(false);
    m_textPosCapX->Clear();
    m_checkNegCapX->Enable(false);
    m_checkNegCapX->SetValue(false);
    m_textNegCapX->Enable(false);
    m_textNegCapX->Clear();
    m_checkPosCapY->Enable(false);
    m_checkPosCapY->SetValue(false);
    m_textPosCapY->Enable(false);
    m_textPosCapY->Clear();
    m_checkNegCapY->Enable(false);
    m_checkNegCapY->SetValue(false);
    m_textNegCapY->Enable(false);
    m_textNegCapY->Clear();

    m_panelMeasure->Enable(true);
    m_checkInterruptMode->SetValue(false);
    for (wxTextCtrl *field : {m_textInterruptTime, m_textLowerLimitX, m_textUpperLimitX, m_textLowerLimitY,
                              m_textUpperLimitY}) {
        field->Enable(false);
        field->Clear();
    }

    m_panelInfo->Enable(false);
    ShowStatus(m_statusBar, 0, wxT("Connected"));
}

void FrameQTX4720::SetDisconnectedState()
{
    m_panelSetup->Enable(false);
    m_panelMeasure->Enable(false);
    m_panelInfo->Enable(false);
    ShowStatus(m_statusBar, 0, wxT("Disconnected"));
    ShowStatus(m_statusBar, 1, wxT("No Setup data loaded"));
    if (m_gaugeSetup->GetValue() != 0)
        m_gaugeSetup->SetValue(0);
    // The collected results are kept: a series cut short by a lost cable must still be saveable
    // after reconnecting. Only Reset empties them.
}

void FrameQTX4720::ShowConnectionState()
{
    wxWindow *infoControls[] = {m_panelInfo, m_textVendorId, m_textProductId,
                                m_textInReport, m_textOutReport, m_textFeatureReport};
    if (m_engine->Connected()) {
        SetConnectedState();
        for (wxWindow *control : infoControls)
            control->Enable(true);
        ShowText(m_textVendorId, RegisterText(static_cast<uint16_t>(qtx::VENDOR_ID)));
        ShowText(m_textProductId, RegisterText(static_cast<uint16_t>(qtx::PRODUCT_ID)));
        ShowLabel(m_labelUsbState, wxT("Connected"));
        ShowLed(m_ledUsbStatus, LED_GREEN);
        const qtx::ReportLengths &lengths = m_engine->Lengths();
        ShowText(m_textInReport, wxString::Format(wxT("IN: %d Byte"), lengths.input));
        ShowText(m_textOutReport, wxString::Format(wxT("OUT: %d Byte"), lengths.output));
        ShowText(m_textFeatureReport, wxString::Format(wxT("Feature: %d Byte"), lengths.feature));
    } else {
        SetDisconnectedState();
        for (wxWindow *control : infoControls)
            control->Enable(false);
        for (wxTextCtrl *field : {m_textVendorId, m_textProductId, m_textInReport, m_textOutReport,
                                  m_textFeatureReport})
            ShowText(field, wxEmptyString);
        ShowLabel(m_labelUsbState, wxT("Disconnected"));
        ShowLed(m_ledUsbStatus, LED_RED);
    }
}
