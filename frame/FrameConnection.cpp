#include "FrameQTX4720.h"

#include "awxLed.h"

void FrameQTX4720::TryConnect(bool connected)
{
    if (connected)
        return;
    if (hid::IsTrue(m_hid.findHidDevice(static_cast<unsigned int>(m_vendorId),
                                        static_cast<unsigned int>(m_productId)))) {
        SetConnectedState();
        m_connected = true;
        ShowConnectionState();
    } else {
        m_hid.closeDevice();
        SetDisconnectedState();
        ShowConnectionState();
    }
}

void FrameQTX4720::SetConnectedState()
{
    m_inReportLengthText = wxString::Format(wxT("IN: %d Byte"), m_hid.getInputReportLength());
    m_outReportLengthText = wxString::Format(wxT("OUT: %d Byte"), m_hid.getOutputReportLength());
    m_featureReportLengthText = wxString::Format(wxT("Feature: %d Byte"), m_hid.getFeatureReportLength());

    m_panelSetup->Enable(true);

    m_checkChannelX->Enable(false);
    m_checkChannelX->SetValue(true);
    m_channelXActive = true;
    m_choiceModeX->Enable(true);
    m_choiceModeX->SetSelection(0);
    m_channelXMode = 0;
    m_textCalibConstX->Enable(true);
    m_textCalibConstX->SetValue(wxT("0x0800"));
    m_calibConstX = 0x0800;
    m_checkChannelY->Enable(true);
    m_checkChannelY->SetValue(false);
    m_channelYActive = false;
    m_choiceModeY->Enable(false);
    m_choiceModeY->SetSelection(wxNOT_FOUND);
    m_textCalibConstY->Enable(false);
    m_textCalibConstY->SetValue(wxT("0x0800"));
    m_calibConstY = 0x0800;
    m_checkAutoCalibration->Enable(true);
    m_checkAutoCalibration->SetValue(false);
    m_autoCalibration = false;
    m_checkAutoDetermination->Enable(true);
    m_checkAutoDetermination->SetValue(false);
    m_autoCapacitance = false;
    m_checkPosCapX->Enable(true);
    m_checkPosCapX->SetValue(false);
    m_registerCpx = 0;
    m_textPosCapX->Enable(false);
    m_textPosCapX->Clear();
    m_checkNegCapX->Enable(false);
    m_checkNegCapX->SetValue(false);
    m_textNegCapX->Enable(false);
    m_textNegCapX->Clear();
    m_checkPosCapY->Enable(false);
    m_checkPosCapY->SetValue(false);
    m_registerCpy = 0;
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
    m_statusBar->SetStatusText(wxT("Connected"), 0);
    m_setupLoaded = false;
}

void FrameQTX4720::SetDisconnectedState()
{
    m_panelSetup->Enable(false);
    m_panelMeasure->Enable(false);
    m_panelInfo->Enable(false);
    m_statusBar->SetStatusText(wxT("Disconnected"), 0);
    m_statusBar->SetStatusText(wxT("No Setup data loaded"), 1);
    m_gaugeSetup->SetValue(0);
    // The collected results are kept: a series cut short by a lost cable must still be saveable
    // after reconnecting. Only Reset empties them.
    m_connected = false;
    m_setupLoaded = false;
}

void FrameQTX4720::ShowConnectionState()
{
    wxWindow *infoControls[] = {m_panelInfo, m_textVendorId, m_textProductId,
                                m_textInReport, m_textOutReport, m_textFeatureReport};
    if (m_connected) {
        SetConnectedState();
        for (wxWindow *control : infoControls)
            control->Enable(true);
        m_textVendorId->SetValue(wxString::Format(wxT("%#.4x"), m_vendorId));
        m_textProductId->SetValue(wxString::Format(wxT("%#.4x"), m_productId));
        m_labelUsbState->SetLabel(wxT("Connected"));
        m_ledUsbStatus->SetState(LED_ON);
        m_ledUsbStatus->SetColour(LED_GREEN);
        m_ledUsbStatus->Refresh(true, nullptr);
        m_textInReport->SetValue(m_inReportLengthText);
        m_textOutReport->SetValue(m_outReportLengthText);
        m_textFeatureReport->SetValue(m_featureReportLengthText);
    } else {
        SetDisconnectedState();
        for (wxWindow *control : infoControls)
            control->Enable(false);
        m_textVendorId->Clear();
        m_textProductId->Clear();
        m_labelUsbState->SetLabel(wxT("Disconnected"));
        m_ledUsbStatus->SetState(LED_ON);
        m_ledUsbStatus->SetColour(LED_RED);
        m_ledUsbStatus->Refresh(true, nullptr);
        m_textInReport->Clear();
        m_textOutReport->Clear();
        m_textFeatureReport->Clear();
    }
}
