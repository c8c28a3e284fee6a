#include "awxLed.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "Resources.h"

namespace {
constexpr int LED_PICTURE_SIZE = 15;

int PictureOfColour(int colour)
{
    switch (colour) {
    case LED_GREY:
    case LED_GREEN:
    case LED_YELLOW:
        return colour;
    default:
        return LED_RED;
    }
}

// The four pictures decoded once: the connection monitor sets the colour on every tick while no
// board is present, and decoding the XPM each time would be most of the program's idle work.
const wxIcon &LedIcon(int picture)
{
    // Kept for the life of the process: freeing them after the toolkit shut down would crash.
    static wxIcon *const icons = new wxIcon[4];
    if (!icons[picture].IsOk())
        icons[picture] = wxIcon(LedXpm(picture));
    return icons[picture];
}

} // namespace

BlinkTimer::BlinkTimer(awxLed *led) : m_led(led) {}

BlinkTimer::~BlinkTimer() = default;

void BlinkTimer::Notify()
{
    m_led->OnBlink();
}

wxBEGIN_EVENT_TABLE(awxLed, wxWindow)
    EVT_ERASE_BACKGROUND(awxLed::OnEraseBackground)
    EVT_PAINT(awxLed::OnPaint)
    EVT_SIZE(awxLed::OnSize)
wxEND_EVENT_TABLE()

awxLed::awxLed(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, int colour,
               long style, int blinkInterval)
    : wxWindow(parent, id, pos, size, style, "panel"),
      m_bitmap(std::make_unique<wxBitmap>(LED_PICTURE_SIZE, LED_PICTURE_SIZE)),
      m_state(LED_OFF),
      m_blinkPhase(0),
      m_x(0),
      m_y(0),
      m_blinkInterval(blinkInterval),
      m_litPicture(LED_GREY)
{
    m_blinkTimer = std::make_unique<BlinkTimer>(this);
    m_icons[0] = std::make_unique<wxIcon>(LedIcon(LED_GREY));
    SetInitialSize(wxSize(LED_PICTURE_SIZE, LED_PICTURE_SIZE));
    SetMinSize(wxSize(LED_PICTURE_SIZE, LED_PICTURE_SIZE));
    SetColour(colour);
}

awxLed::~awxLed()
{
    // The timer goes before the pictures, so no tick can reach a half-destroyed LED.
    m_blinkTimer->Stop();
    m_blinkTimer.reset();
    m_bitmap.reset();
    m_icons[0].reset();
    m_icons[1].reset();
}

void awxLed::SetState(int state)
{
    m_state = state;
    if (m_blinkTimer->IsRunning())
        m_blinkTimer->Stop();
    if (m_state == LED_BLINK)
        m_blinkTimer->Start(m_blinkInterval, wxTIMER_CONTINUOUS);
    wxClientDC dc(this);
    DrawOnBitmap();
    ShowBitmap(dc);
}


void awxLed::SetColour(int colour)
{
    m_litPicture = PictureOfColour(colour);
    // A new icon object sharing the decoded picture (wx icons are reference-counted).
    m_icons[1] = std::make_unique<wxIcon>(LedIcon(m_litPicture));
}

void awxLed::OnBlink()
{
    m_blinkPhase = 1 - m_blinkPhase;
    wxClientDC dc(this);
    DrawOnBitmap();
    ShowBitmap(dc);
}

int awxLed::GetShownPicture() const
{
    return IconIndex() == 0 ? LED_GREY : m_litPicture;
}

int awxLed::IconIndex() const
{
    // Outside blinking, state 0 shows the dark picture and state 1 the lit one.
    return m_state == LED_BLINK ? m_blinkPhase : (m_state & 1);
}

void awxLed::DrawOnBitmap()
{
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return; // not laid out yet: nothing to draw into
    if (!m_bitmap->IsOk() || m_bitmap->GetWidth() != size.x || m_bitmap->GetHeight() != size.y)
        m_bitmap->Create(size);

    wxMemoryDC dc;
    dc.SelectObject(*m_bitmap); // un-shares the bitmap before drawing into it
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.DrawIcon(*m_icons[IconIndex()], m_x, m_y);
    dc.SelectObject(wxNullBitmap);
}

void awxLed::ShowBitmap(wxDC &dc)
{
    dc.DrawBitmap(*m_bitmap, 0, 0, false);
}

void awxLed::OnEraseBackground(wxEraseEvent &event)
{
    // Drawing here instead of letting the platform erase is what makes a Refresh show a new colour.
    DrawOnBitmap();
    if (wxDC *dc = event.GetDC()) {
        ShowBitmap(*dc);
    } else {
        wxClientDC clientDc(this);
        ShowBitmap(clientDc);
    }
}

void awxLed::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    ShowBitmap(dc);
}

void awxLed::OnSize(wxSizeEvent &event)
{
    const wxSize size = event.GetSize();
    m_x = std::max(0, (size.x - m_icons[0]->GetWidth()) >> 1);
    m_y = std::max(0, (size.y - m_icons[0]->GetHeight()) >> 1);
    DrawOnBitmap();
}
