// The main window's logic: the handlers of every control and menu command, the polling timer,
// the board library and the device, setup and measurement state. One source file per concern:
// FrameLifecycle (construction, timer, menus), FrameConnection, FrameSetup, FrameMeasure,
// FrameExport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/timer.h>

#include "HidLibrary.h"
#include "MainFrameQTX4720.h"

class FrameQTX4720 : public MainFrameQTX4720 {
public:
    explicit FrameQTX4720(wxWindow *parent);
    ~FrameQTX4720() override;

protected:
    void OnNotebookPageChanged(wxNotebookEvent &event) override;
    void OnActivateChannelX(wxCommandEvent &event) override;
    void OnModeChannelX(wxCommandEvent &event) override;
    void OnActivateChannelY(wxCommandEvent &event) override;
    void OnModeChannelY(wxCommandEvent &event) override;
    void OnAutoCalibration(wxCommandEvent &event) override;
    void OnAutoDetermination(wxCommandEvent &event) override;
    void OnActivePosCapX(wxCommandEvent &event) override;
    void OnActiveNegCapX(wxCommandEvent &event) override;
    void OnActivePosCapY(wxCommandEvent &event) override;
    void OnActiveNegCapY(wxCommandEvent &event) override;
    void OnConfirm(wxCommandEvent &event) override;
    void OnClear(wxCommandEvent &event) override;
    void OnInterruptMode(wxCommandEvent &event) override;
    void OnStart(wxCommandEvent &event) override;
    void OnStop(wxCommandEvent &event) override;
    void OnReset(wxCommandEvent &event) override;
    void OnSaveToFile(wxCommandEvent &event) override;
    void OnMenuExit(wxCommandEvent &event) override;
    void OnMenuAbout(wxCommandEvent &event) override;
    void OnMenuHistory(wxCommandEvent &event) override;

    void OnTimer(wxTimerEvent &event);

    // Connection monitor
    void TryConnect(bool connected);
    void SetConnectedState();
    void SetDisconnectedState();
    void ShowConnectionState();

    // Number entry checks; the violation goes to a message box or to the status line.
    bool CheckIntRange(wxTextCtrl *textControl, uint16_t maximum, uint16_t minimum, int32_t *result,
                       bool toStatusLine, const wxString &name);
    bool CheckDoubleRange(wxTextCtrl *textControl, double maximum, double minimum, double *result,
                          bool toStatusLine, const wxString &name, const wxString &unit);

    bool TransferReport(unsigned char *out, unsigned char *in, unsigned int delayBeforeWrite,
                        unsigned int delayBeforeRead);
    // One report to a command that expects no answer.
    bool WriteReport(unsigned char *out);
    // Builds the setup report of `command` and sends it, answered (through TransferReport) or as
    // one write. On failure shows `failure` and marks the board as lost.
    bool SendSetupCommand(uint16_t command, bool answered, unsigned int delayBeforeWrite,
                          unsigned int delayBeforeRead, const wxString &failure);

    wxTimer *m_timer = nullptr;
    std::unique_ptr<hid::HidModule> m_hidLibrary;
    hid::HidFunctions m_hid;
    bool m_hidBound = false;

    unsigned char m_outReport[8] = {};
    unsigned char m_inReport[8] = {};

    // Device
    bool m_connected = false;
    int32_t m_vendorId = 0;
    int32_t m_productId = 0;
    wxString m_inReportLengthText;
    wxString m_outReportLengthText;
    wxString m_featureReportLengthText;

    // Setup as last sent or received
    uint16_t m_calibConstX = 0x0800;
    uint16_t m_calibConstY = 0x0800;
    uint16_t m_registerCpx = 0;
    uint16_t m_registerCpy = 0;
    uint16_t m_setupCommand = 0;
    uint32_t m_channelModeBits = 0;
    bool m_channelXActive = false;
    bool m_channelYActive = false;
    int m_channelXMode = 0;
    int m_channelYMode = 0;
    bool m_autoCalibration = false;
    bool m_autoCapacitance = false;
    bool m_setupLoaded = false;
    double m_parsedDouble = 0.0;
    int32_t m_parsedInt = 0;

    // Measurement
    bool m_measuring = false;
    bool m_interruptMode = false;
    uint16_t m_measureCommand = 0;
    uint16_t m_measureConfig = 0;
    uint16_t m_measureTiming = 0;
    uint16_t m_measureTarget = 0;
    uint16_t m_interruptTime = 0;
    double m_limitLowX = 0.0;
    double m_limitHighX = 0.0;
    double m_limitLowY = 0.0;
    double m_limitHighY = 0.0;
    int32_t m_measureCount = 0;
    int32_t m_averageIndex = 1;
    // Wide enough that a group of up to 15 readings of any 16-bit value averages exactly.
    uint32_t m_sumX = 0;
    uint32_t m_sumY = 0;
    double m_capX = 0.0;
    double m_capY = 0.0;
    wxString m_modeName;
    // ASCII result lines, kept as the bytes the results file gets, so saving copies them as they are.
    std::string m_csvResults;
    uint16_t m_startupTime = 0;
    uint16_t m_measureInterval = 0;
    unsigned char m_inReport2[8] = {};
    unsigned char m_inReport3[8] = {};
    bool m_cycleDone = false;

private:
    void ShowError(const wxString &message);
    void PerformStop();
    void NormalCycle();
    void InterruptCycle();
};
