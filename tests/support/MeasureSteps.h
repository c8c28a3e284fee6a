// The user's steps towards and through a measurement run, on a harness frame: a confirmed
// setup, the Measure page filled in and started, and ticks until the run ends.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"

// Mode choice indexes.
constexpr int SINGLE_ENDED = 0;
constexpr int DIFFERENTIAL = 1;
constexpr int CHANNEL_Y_OFF = -1;

// Connects and confirms the connect defaults (channel X single-ended, nothing automatic), with
// channel Y switched on in the given mode unless CHANNEL_Y_OFF. The board's history and the
// sleeper are cleared afterwards, so a test sees only what its run sends and waits.
inline TestFrame &ConfirmSetup(FrameHarness &h, int channelYMode = CHANNEL_Y_OFF, int channelXMode = SINGLE_ENDED)
{
    TestFrame &f = h.Connect();
    guitest::Choose(f.m_choiceModeX, channelXMode);
    if (channelYMode != CHANNEL_Y_OFF) {
        guitest::Toggle(f.m_checkChannelY, true);
        guitest::Choose(f.m_choiceModeY, channelYMode);
    }
    guitest::Click(f.m_buttonConfirm);
    EXPECT_TRUE(f.Engine().Setup().loaded) << "setup not confirmed";
    EXPECT_TRUE(h.m_messages.empty());
    h.m_board.ClearHistory();
    h.ClearWaits();
    return f;
}

// Clicks Confirm and ticks through its automatic steps, each at the time it is due.
inline void ConfirmAndFinish(TestFrame &f)
{
    guitest::Click(f.m_buttonConfirm);
    for (int i = 0; i < 1000 && f.Engine().SetupBusy(); ++i)
        f.TickToDue();
}

inline void FillNormal(TestFrame &f, const wxString &number, const wxString &average, const wxString &interval = "0",
                       const wxString &startup = "0")
{
    f.m_textNumMeasurements->SetValue(number);
    f.m_textAverage->SetValue(average);
    f.m_textMeasureInterval->SetValue(interval);
    f.m_textStartupTime->SetValue(startup);
}

inline void StartNormal(TestFrame &f, const wxString &number, const wxString &average, const wxString &interval = "0",
                        const wxString &startup = "0")
{
    FillNormal(f, number, average, interval, startup);
    guitest::Click(f.m_buttonStart);
}

// Checks the Interrupt Mode box (through its event) and fills its fields; the Y limits only
// matter with channel Y on.
inline void FillInterrupt(TestFrame &f, const wxString &time, const wxString &lowX, const wxString &highX,
                          const wxString &lowY = "", const wxString &highY = "")
{
    if (!f.m_checkInterruptMode->GetValue())
        guitest::Toggle(f.m_checkInterruptMode, true);
    f.m_textInterruptTime->SetValue(time);
    f.m_textLowerLimitX->SetValue(lowX);
    f.m_textUpperLimitX->SetValue(highX);
    f.m_textLowerLimitY->SetValue(lowY);
    f.m_textUpperLimitY->SetValue(highY);
}

inline void StartInterrupt(TestFrame &f, const wxString &time, const wxString &lowX, const wxString &highX,
                           const wxString &lowY = "", const wxString &highY = "")
{
    FillInterrupt(f, time, lowX, highX, lowY, highY);
    guitest::Click(f.m_buttonStart);
}

// Ticks while the run goes on; returns the number of ticks (at most `limit`).
inline int TickUntilStopped(TestFrame &f, int limit = 10000)
{
    int ticks = 0;
    while (f.Engine().Measuring() && ticks < limit) {
        f.TickToDue();
        ++ticks;
    }
    return ticks;
}

inline std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
