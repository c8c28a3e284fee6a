// Builds the real main frame against an in-process simulated board with scripted seams: no
// sleep really waits, message boxes and the file dialog are recorded, and the clock is fixed.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/datetime.h>

#include "AtUsbHid.h"
#include "FrameQTX4720.h"
#include "RecordingSleeper.h"
#include "VirtualClock.h"
#include "Seams.h"
#include "SimBoard.h"
#include "SimLink.h"

// The frame with its state and controls opened up for assertions.
class TestFrame : public FrameQTX4720 {
public:
    using FrameQTX4720::FrameQTX4720;

    using FrameQTX4720::Engine;

    // One polling tick, run synchronously; the real timer is kept from firing on its own. When
    // the engine left a cycle's exchanges unfinished to keep the window responsive, the next
    // ticks finish them: a test's tick is one whole cycle, as it always was.
    void Tick()
    {
        wxTimerEvent event(*m_timer);
        do
            OnTimer(event);
        while (m_hidLibrary.bound && Engine().CycleInProgress());
        if (m_timer)
            m_timer->Stop();
    }
    // A tick at the time the engine's next step is due (at once when that is now or past), as
    // the 10 ms ticks would reach it after a wait. The seams' clock is the harness's VirtualClock.
    void TickToDue()
    {
        auto *clock = static_cast<VirtualClock *>(CurrentSeams().clock);
        const int64_t due = Engine().NextDue();
        if (due != qtx::Engine::NOTHING_DUE && due > clock->NowMs())
            clock->SetMs(due);
        Tick();
    }
    // A tick as the timer delivers it, through the frame's event handling.
    void SendTimerEvent()
    {
        wxTimerEvent event(*m_timer);
        ProcessWindowEvent(event);
    }
    void StopTimer()
    {
        if (m_timer)
            m_timer->Stop();
    }
    bool TimerRunning() const { return m_timer && m_timer->IsRunning(); }
    // Lets the real timer run again, as in the program.
    void StartTimer() { m_timer->StartOnce(10); }

    using FrameQTX4720::m_notebook;
    using FrameQTX4720::m_panelSetup;
    using FrameQTX4720::m_panelMeasure;
    using FrameQTX4720::m_panelInfo;
    using FrameQTX4720::m_checkChannelX;
    using FrameQTX4720::m_choiceModeX;
    using FrameQTX4720::m_checkChannelY;
    using FrameQTX4720::m_choiceModeY;
    using FrameQTX4720::m_checkAutoCalibration;
    using FrameQTX4720::m_textCalibConstX;
    using FrameQTX4720::m_textCalibConstY;
    using FrameQTX4720::m_checkAutoDetermination;
    using FrameQTX4720::m_checkPosCapX;
    using FrameQTX4720::m_textPosCapX;
    using FrameQTX4720::m_checkNegCapX;
    using FrameQTX4720::m_textNegCapX;
    using FrameQTX4720::m_checkPosCapY;
    using FrameQTX4720::m_textPosCapY;
    using FrameQTX4720::m_checkNegCapY;
    using FrameQTX4720::m_textNegCapY;
    using FrameQTX4720::m_gaugeSetup;
    using FrameQTX4720::m_buttonConfirm;
    using FrameQTX4720::m_buttonClear;
    using FrameQTX4720::m_textNumMeasurements;
    using FrameQTX4720::m_textStartupTime;
    using FrameQTX4720::m_textMeasureInterval;
    using FrameQTX4720::m_textAverage;
    using FrameQTX4720::m_checkInterruptMode;
    using FrameQTX4720::m_textInterruptTime;
    using FrameQTX4720::m_textLowerLimitX;
    using FrameQTX4720::m_textUpperLimitX;
    using FrameQTX4720::m_textLowerLimitY;
    using FrameQTX4720::m_textUpperLimitY;
    using FrameQTX4720::m_buttonStart;
    using FrameQTX4720::m_buttonStop;
    using FrameQTX4720::m_buttonReset;
    using FrameQTX4720::m_buttonSaveToFile;
    using FrameQTX4720::m_textResults;
    using FrameQTX4720::m_textStatus;
    using FrameQTX4720::m_textVendorId;
    using FrameQTX4720::m_textProductId;
    using FrameQTX4720::m_ledUsbStatus;
    using FrameQTX4720::m_labelUsbState;
    using FrameQTX4720::m_textInReport;
    using FrameQTX4720::m_textOutReport;
    using FrameQTX4720::m_textFeatureReport;
    using FrameQTX4720::m_statusBar;
    using FrameQTX4720::m_menuExitId;
    using FrameQTX4720::m_menuAboutId;
    using FrameQTX4720::m_menuHistoryId;
};

// The file dialog's next answer, as the bytes of a file name; a wxString is taken as UTF-8.
struct ChosenPath : std::string {
    using std::string::string;
    using std::string::operator=;
    ChosenPath &operator=(const wxString &text)
    {
        std::string::operator=(text.utf8_string());
        return *this;
    }
};

struct MessageRecord {
    wxString message;
    wxString caption;
    long style;
};

class FrameHarness {
public:
    explicit FrameHarness(const qtxsim::Scenario &scenario = QuietScenario())
        : m_board(scenario, [this] { return m_clock.Seconds(); })
    {
        qtxsim::SetActiveBoard(&m_board);
        m_sleeper.OnSleep([this](unsigned int ms) { m_clock.AdvanceMs(ms); });
        m_seams = Seams::Real();
        m_seams.sleeper = &m_sleeper;
        m_seams.clock = &m_clock;
        m_seams.askSaveDiscardCancel = [this](const wxString &message, const wxString &caption) {
            m_messages.push_back({message, caption, 0});
            return m_closeAnswer;
        };
        m_seams.messageBox = [this](const wxString &message, const wxString &caption, long style) {
            m_messages.push_back({message, caption, style});
            return wxOK;
        };
        m_seams.chooseFile = [this](wxWindow *, const wxString &message, const wxString &defaultName,
                                    const wxString &wildcard, long style, std::string &path) {
            m_dialogs.push_back({message, defaultName + wxT("|") + wildcard, style});
            if (m_nextPath.empty())
                return false;
            path = m_nextPath;
            return true;
        };
        m_seams.now = [this] { return m_now; };
        m_seams.openBrowser = [this](const wxString &url) {
            m_browsed.push_back(url);
            return true;
        };
        m_seams.loadLibrary = [this](const std::string &name) -> std::unique_ptr<hid::HidModule> {
            m_loadedNames.push_back(name);
            if (m_libraryMissing)
                return nullptr;
            auto module = std::make_unique<LinkedBoardModule>();
            module->m_hidden = m_hiddenNames;
            return module;
        };
        m_scope = std::make_unique<ScopedSeams>(m_seams);
    }

    ~FrameHarness()
    {
        DestroyFrame();
        m_scope.reset();
        qtxsim::SetActiveBoard(nullptr);
    }

    TestFrame &Create()
    {
        m_frame = new TestFrame(nullptr);
        m_frame->StopTimer();
        return *m_frame;
    }

    // Creates the frame and lets the first tick find the board.
    TestFrame &Connect()
    {
        Create();
        m_frame->Tick();
        m_board.ClearHistory();
        return *m_frame;
    }

    // A frame that asked to close is already queued for deletion at idle time.
    bool CloseRequested() const { return m_frame && wxPendingDelete.Member(m_frame); }

    void DestroyFrame()
    {
        if (!m_frame)
            return;
        if (CloseRequested())
            wxTheApp->ProcessIdle();
        else
            delete m_frame;
        m_frame = nullptr;
    }

    std::vector<qtxsim::Report> Sent() const { return m_board.OutReports(); }

    // Time the program spent waiting since ClearWaits: its sleeps and the due times it ticked to.
    int64_t WaitedMs() { return m_clock.NowMs() - m_waitBase; }
    void ClearWaits()
    {
        m_sleeper.Clear();
        m_waitBase = m_clock.NowMs();
    }

    qtxsim::SimBoard m_board;
    RecordingSleeper m_sleeper;
    VirtualClock m_clock;
    int64_t m_waitBase = 0;
    int m_closeAnswer = wxCANCEL;
    Seams m_seams;
    std::vector<MessageRecord> m_messages;
    std::vector<MessageRecord> m_dialogs;
    std::vector<wxString> m_browsed;
    std::vector<std::string> m_loadedNames;
    ChosenPath m_nextPath;
    wxDateTime m_now = wxDateTime(22, wxDateTime::Sep, 2010, 14, 5, 0);
    bool m_libraryMissing = false;
    std::set<std::string> m_hiddenNames;
    TestFrame *m_frame = nullptr;

private:
    std::unique_ptr<ScopedSeams> m_scope;
};

inline qtxsim::Report Bytes(std::initializer_list<int> values)
{
    qtxsim::Report r{};
    size_t i = 0;
    for (int v : values)
        r[i++] = static_cast<uint8_t>(v);
    return r;
}
