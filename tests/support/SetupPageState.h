// The Setup page's controls as the user sees them, in the order of its connect defaults, for
// comparing whole pages.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "FrameHarness.h"

struct ControlState {
    std::string name;
    bool enabled;
    // Check box "on" or "off", choice the item it shows ("" for none), text field its text.
    std::string value;

    bool operator==(const ControlState &other) const
    {
        return name == other.name && enabled == other.enabled && value == other.value;
    }
};

inline std::ostream &operator<<(std::ostream &os, const ControlState &c)
{
    return os << c.name << (c.enabled ? " enabled " : " disabled ") << '"' << c.value << '"';
}

// The control's own enabled state: the page itself is disabled while no board is connected.
inline std::vector<ControlState> SetupPageState(TestFrame &f)
{
    auto box = [](const char *name, wxCheckBox *c) {
        return ControlState{name, c->IsThisEnabled(), c->GetValue() ? "on" : "off"};
    };
    auto choice = [](const char *name, wxChoice *c) {
        return ControlState{name, c->IsThisEnabled(), c->GetStringSelection().utf8_string()};
    };
    auto text = [](const char *name, wxTextCtrl *c) {
        return ControlState{name, c->IsThisEnabled(), c->GetValue().utf8_string()};
    };
    return {
        box("m_checkChannelX", f.m_checkChannelX),
        choice("m_choiceModeX", f.m_choiceModeX),
        text("m_textCalibConstX", f.m_textCalibConstX),
        box("m_checkChannelY", f.m_checkChannelY),
        choice("m_choiceModeY", f.m_choiceModeY),
        text("m_textCalibConstY", f.m_textCalibConstY),
        box("m_checkAutoCalibration", f.m_checkAutoCalibration),
        box("m_checkAutoDetermination", f.m_checkAutoDetermination),
        box("m_checkPosCapX", f.m_checkPosCapX),
        text("m_textPosCapX", f.m_textPosCapX),
        box("m_checkNegCapX", f.m_checkNegCapX),
        text("m_textNegCapX", f.m_textNegCapX),
        box("m_checkPosCapY", f.m_checkPosCapY),
        text("m_textPosCapY", f.m_textPosCapY),
        box("m_checkNegCapY", f.m_checkNegCapY),
        text("m_textNegCapY", f.m_textNegCapY),
    };
}

// The page a found board starts with.
inline std::vector<ControlState> ConnectDefaults()
{
    return {
        {"m_checkChannelX", false, "on"},
        {"m_choiceModeX", true, "Single-ended"},
        {"m_textCalibConstX", true, "0x0800"},
        {"m_checkChannelY", true, "off"},
        {"m_choiceModeY", false, ""},
        {"m_textCalibConstY", false, "0x0800"},
        {"m_checkAutoCalibration", true, "off"},
        {"m_checkAutoDetermination", true, "off"},
        {"m_checkPosCapX", true, "off"},
        {"m_textPosCapX", false, ""},
        {"m_checkNegCapX", false, "off"},
        {"m_textNegCapX", false, ""},
        {"m_checkPosCapY", false, "off"},
        {"m_textPosCapY", false, ""},
        {"m_checkNegCapY", false, "off"},
        {"m_textNegCapY", false, ""},
    };
}

// `page` with the named controls replaced.
inline std::vector<ControlState> With(std::vector<ControlState> page, const std::vector<ControlState> &changes)
{
    for (const ControlState &change : changes) {
        bool found = false;
        for (ControlState &c : page) {
            if (c.name == change.name) {
                c = change;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no control " << change.name;
    }
    return page;
}
