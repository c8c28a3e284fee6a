// The USB status LED: a round 15 x 15 picture that is dark, lit in one of three colours, or
// blinking between the two. Every change is painted into an off-screen bitmap first and then
// copied to the window in one piece, so the LED never flickers.
#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/timer.h>
#include <wx/window.h>

// Colour codes; any other value shows the red picture.
constexpr int LED_GREY = 0;
constexpr int LED_RED = 1;
constexpr int LED_GREEN = 2;
constexpr int LED_YELLOW = 3;

// State codes.
constexpr int LED_OFF = 0;
constexpr int LED_ON = 1;
constexpr int LED_BLINK = 2;

class awxLed;

// Its own owner: ticks arrive through Notify, not as events to a window.
class BlinkTimer : public wxTimer {
public:
    explicit BlinkTimer(awxLed *led);
    ~BlinkTimer() override;
    void Notify() override;

private:
    awxLed *m_led;
};

class awxLed : public wxWindow {
public:
    awxLed(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
           const wxSize &size = wxDefaultSize, int colour = LED_GREY, long style = 0,
           int blinkInterval = 500);
    ~awxLed() override;

    // Redraws at once with the current colour.
    void SetState(int state);
    // Only swaps the lit picture; it shows with the next redraw (state change, refresh, tick, resize).
    void SetColour(int colour);
    // One blink tick: switch between the dark and the lit picture.
    void OnBlink();

    int GetState() const { return m_state; }
    int GetBlinkInterval() const { return m_blinkInterval; }
    // Where the picture is drawn inside the window.
    wxPoint GetIconPosition() const { return wxPoint(m_x, m_y); }
    // The picture the next redraw uses: LED_GREY, LED_RED, LED_GREEN or LED_YELLOW.
    int GetShownPicture() const;
    bool IsBlinking() const { return m_blinkTimer && m_blinkTimer->IsRunning(); }
    BlinkTimer *GetBlinkTimer() const { return m_blinkTimer.get(); }
    // The off-screen picture as last drawn.
    const wxBitmap &GetBitmap() const { return *m_bitmap; }
    // False only while the LED is being destroyed, once its pictures are gone.
    bool HasPictures() const { return m_bitmap && m_icons[0] && m_icons[1]; }

private:
    int IconIndex() const;
    void DrawOnBitmap();
    void ShowBitmap(wxDC &dc);
    void OnEraseBackground(wxEraseEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnSize(wxSizeEvent &event);

    std::unique_ptr<wxBitmap> m_bitmap;
    std::unique_ptr<wxIcon> m_icons[2]; // [0] dark, [1] current colour
    int m_state;
    std::unique_ptr<BlinkTimer> m_blinkTimer;
    int m_blinkPhase;
    int m_x;
    int m_y;
    int m_blinkInterval;
    int m_litPicture;

    wxDECLARE_EVENT_TABLE();
};
