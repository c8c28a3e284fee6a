// The USB status LED: its pictures, where it draws them, which picture each colour and state
// shows, blinking driven tick by tick, and its teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/tracker.h>

#include "GuiTestUtil.h"
#include "Resources.h"
#include "awxLed.h"

namespace {

// Checks the LED's pictures as raw XPM text and the LED itself as a live control in a shown frame.
// ParseXpm serves the first kind and needs no window. The LedTest fixture serves the second: its
// tests change state, colour or size, and ExpectShows then compares the LED's bitmap with a
// reference drawn separately by Expected. Blink ticks are triggered by direct calls, so no test
// waits for the 500 ms interval.
struct Xpm {
    std::string header;
    std::vector<std::string> palette;
    std::vector<std::string> rows;
    char transparent = 0;
};

// The first string gives width, height, colour count and characters per pixel; the palette strings
// follow, then one string per pixel row. For "15 15 53 1" the palette is data[1] to data[53] and
// the rows are data[54] to data[68].
Xpm ParseXpm(const char *const *data)
{
    Xpm xpm;
    xpm.header = data[0];
    int w = 0, h = 0, colours = 0, cpp = 0;
    sscanf(data[0], "%d %d %d %d", &w, &h, &colours, &cpp);
    for (int i = 0; i < colours; ++i) {
        xpm.palette.emplace_back(data[1 + i]);
        // Only the first character of the entry is kept as its key, which is the whole key when
        // there is one character per pixel. Without a None entry, transparent stays 0.
        if (xpm.palette.back().find("None") != std::string::npos)
            xpm.transparent = xpm.palette.back()[0];
    }
    for (int y = 0; y < h; ++y)
        xpm.rows.emplace_back(data[1 + colours + y]);
    return xpm;
}

// Position of the first differing pixel, or an empty string when both images are the same.
std::string FirstDifference(const wxImage &drawn, const wxImage &expected)
{
    // The loop below indexes both buffers by the size of `drawn`, so unequal sizes must return
    // first.
    if (drawn.GetSize() != expected.GetSize())
        return "sizes differ";
    const unsigned char *a = drawn.GetData();
    const unsigned char *b = expected.GetData();
    // wxImage stores three bytes per pixel, row after row. At width 15, i = 32 starts at byte 96
    // and is reported as pixel (2, 2). Masks and alpha are not part of this data, so they are not
    // compared.
    for (int i = 0; i < drawn.GetWidth() * drawn.GetHeight(); ++i)
        if (std::memcmp(a + 3 * i, b + 3 * i, 3) != 0)
            return "pixel (" + std::to_string(i % drawn.GetWidth()) + ", " +
                   std::to_string(i / drawn.GetWidth()) + ")";
    return {};
}

// As the main window makes it: red, style 0, 500 ms, then switched off.
class LedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "LED", wxDefaultPosition, wxSize(200, 200));
        m_panel = new wxPanel(m_frame);
        m_led = new awxLed(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, LED_RED, 0, 500);
        m_led->SetState(LED_OFF);
        m_frame->Show();
        guitest::Pump();
    }

    void TearDown() override
    {
        // Destroying a top-level window is deferred to idle time, so events are pumped afterwards
        // to let it happen. The panel and the LED go with the frame as its children.
        m_frame->Destroy();
        guitest::Pump();
    }

    // What the LED should have in its bitmap: the picture at its position over its background.
    wxImage Expected(int picture) const
    {
        // Size, background and position are taken from the LED itself, so this reference proves
        // what was drawn, not that the position is right. The tests check GetIconPosition
        // separately for that.
        wxBitmap bitmap(m_led->GetBitmap().GetSize());
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(m_led->GetBackgroundColour()));
        dc.Clear();
        dc.DrawIcon(wxIcon(LedXpm(picture)), m_led->GetIconPosition());
        // The bitmap has to be released from the DC before it is converted.
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    }

    void ExpectShows(int picture) const
    {
        // The picture number is only what the LED reports; the pixel comparison confirms that the
        // bitmap agrees.
        EXPECT_EQ(m_led->GetShownPicture(), picture);
        EXPECT_EQ(FirstDifference(m_led->GetBitmap().ConvertToImage(), Expected(picture)), "")
            << "bitmap does not show picture " << picture;
    }

    void SendSize(const wxSize &size)
    {
        // Handled synchronously, and the control keeps its real size, so a size can be tried
        // without layout or the minimum size interfering.
        wxSizeEvent event(size, m_led->GetId());
        event.SetEventObject(m_led);
        m_led->ProcessWindowEvent(event);
    }

    wxFrame *m_frame = nullptr;
    wxPanel *m_panel = nullptr;
    awxLed *m_led = nullptr;
};

TEST(LedPictures, AreRound15x15XpmsWithTransparentCorners)
{
    struct Case {
        int picture;
        const char *header;
    };
    for (const Case &c : {Case{LED_GREY, "15 15 53 1"}, Case{LED_RED, "15 15 65 1"},
                          Case{LED_GREEN, "15 15 65 1"}, Case{LED_YELLOW, "15 15 65 1"}}) {
        SCOPED_TRACE(c.picture);
        const Xpm xpm = ParseXpm(LedXpm(c.picture));
        EXPECT_EQ(xpm.header, c.header);
        ASSERT_NE(xpm.transparent, 0) << "no None entry";
        // Fatal, because the corner checks index rows up to 14.
        ASSERT_EQ(xpm.rows.size(), 15u);
        for (const std::string &row : xpm.rows)
            EXPECT_EQ(row.size(), 15u);
        for (const auto &corner : {std::make_pair(0, 0), std::make_pair(14, 0), std::make_pair(0, 14),
                                   std::make_pair(14, 14)})
            EXPECT_EQ(xpm.rows[corner.second][corner.first], xpm.transparent);
        EXPECT_NE(xpm.rows[7][7], xpm.transparent);

        const wxImage image(LedXpm(c.picture));
        EXPECT_EQ(image.GetSize(), wxSize(15, 15));
        EXPECT_TRUE(image.HasMask());
    }
    // The lookup has no fallback for an unknown code; the LED itself supplies one, as
    // EachColourCodeShowsItsPictureWhenLit shows.
    EXPECT_EQ(LedXpm(4), nullptr);
}

TEST(LedPictures, GreyRunsFromNearBlackToWhiteAndRedLeavesItsBottomRowEmpty)
{
    const Xpm grey = ParseXpm(LedXpm(LED_GREY));
    EXPECT_NE(grey.palette[1].find("#080C08"), std::string::npos) << grey.palette[1];
    EXPECT_NE(grey.palette.back().find("#FFFFFF"), std::string::npos) << grey.palette.back();

    const Xpm red = ParseXpm(LedXpm(LED_RED));
    EXPECT_EQ(red.rows[14], std::string(15, red.transparent));
    const Xpm green = ParseXpm(LedXpm(LED_GREEN));
    EXPECT_NE(green.rows[14], std::string(15, green.transparent));
}

TEST_F(LedTest, StartsGreyAt15x15AndNotBlinking)
{
    EXPECT_EQ(m_led->GetSize(), wxSize(15, 15));
    EXPECT_EQ(m_led->GetMinSize(), wxSize(15, 15));
    EXPECT_EQ(m_led->GetIconPosition(), wxPoint(0, 0));
    EXPECT_EQ(m_led->GetBlinkInterval(), 500);
    EXPECT_FALSE(m_led->IsBlinking());
    ExpectShows(LED_GREY);
}

TEST_F(LedTest, CornersShowTheWindowBackground)
{
    m_led->SetBackgroundColour(wxColour(0, 0, 255));
    m_led->SetState(LED_ON);
    // Pixel (0, 0) is transparent in the picture and must take the new background, while the
    // centre (7, 7) is opaque and must not.
    const wxImage drawn = m_led->GetBitmap().ConvertToImage();
    EXPECT_EQ(wxColour(drawn.GetRed(0, 0), drawn.GetGreen(0, 0), drawn.GetBlue(0, 0)), wxColour(0, 0, 255));
    EXPECT_NE(wxColour(drawn.GetRed(7, 7), drawn.GetGreen(7, 7), drawn.GetBlue(7, 7)), wxColour(0, 0, 255));
}

TEST_F(LedTest, SizeEventCentresThePictureRoundingDownAndNeverBelowZero)
{
    struct Case {
        wxSize size;
        wxPoint at;
    };
    // Each coordinate is half the space left beside the 15 pixel picture: 20 leaves 5 and gives 2,
    // 40 leaves 25 and gives 12. A side of 10 would give a negative offset, which is held at 0.
    for (const Case &c : {Case{{15, 15}, {0, 0}}, Case{{20, 20}, {2, 2}}, Case{{10, 10}, {0, 0}},
                          Case{{21, 16}, {3, 0}}, Case{{20, 10}, {2, 0}}, Case{{10, 40}, {0, 12}}}) {
        SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y);
        SendSize(c.size);
        EXPECT_EQ(m_led->GetIconPosition(), c.at);
    }
}

TEST_F(LedTest, ResizingRedrawsCentredOnABitmapOfTheClientSize)
{
    m_led->SetSize(20, 25);
    guitest::Pump();
    EXPECT_EQ(m_led->GetIconPosition(), wxPoint(2, 5));
    EXPECT_EQ(m_led->GetBitmap().GetSize(), m_led->GetClientSize());
    ExpectShows(LED_GREY);

    // Below the picture size it is drawn at 0 and clipped on the right and bottom.
    m_led->SetMinSize(wxDefaultSize);
    m_led->SetSize(10, 10);
    guitest::Pump();
    EXPECT_EQ(m_led->GetIconPosition(), wxPoint(0, 0));
    EXPECT_EQ(m_led->GetBitmap().GetSize(), wxSize(10, 10));
    ExpectShows(LED_GREY);
}

TEST_F(LedTest, RedrawAtTheSameSizeReusesTheBitmap)
{
    m_led->SetState(LED_ON);
    // wxBitmap is reference counted, so an unchanged data pointer means that the redraws drew into
    // the same bitmap instead of allocating another.
    const wxObjectRefData *before = m_led->GetBitmap().GetRefData();
    m_led->SetState(LED_OFF);
    m_led->OnBlink();
    EXPECT_EQ(m_led->GetBitmap().GetRefData(), before);
}

TEST_F(LedTest, EachColourCodeShowsItsPictureWhenLit)
{
    struct Case {
        int colour;
        int picture;
    };
    // The codes 4 and -1 have no picture of their own and show red.
    for (const Case &c : {Case{LED_GREY, LED_GREY}, Case{LED_RED, LED_RED}, Case{LED_GREEN, LED_GREEN},
                          Case{LED_YELLOW, LED_YELLOW}, Case{4, LED_RED}, Case{-1, LED_RED}}) {
        SCOPED_TRACE(c.colour);
        m_led->SetColour(c.colour);
        m_led->SetState(LED_ON);
        ExpectShows(c.picture);
        m_led->SetState(LED_OFF);
        ExpectShows(LED_GREY);
    }
}

TEST_F(LedTest, NewColourShowsOnlyWithTheNextRedraw)
{
    m_led->SetState(LED_ON);
    m_led->SetColour(LED_GREEN);
    // ExpectShows is not used here because only the pixels are being checked: the bitmap must
    // still be red after SetColour.
    EXPECT_EQ(FirstDifference(m_led->GetBitmap().ConvertToImage(), Expected(LED_RED)), "");

    // The connection monitor's way: a refresh with background erasing.
    m_led->Refresh(true);
    m_led->Update();
    guitest::Pump();
    ExpectShows(LED_GREEN);
}

TEST_F(LedTest, BlinkingAlternatesOnEveryTickAndRestartKeepsThePhase)
{
    // Blinking begins with the grey picture, and each tick swaps it with the lit one. Events are
    // not pumped in this test, so a real timer tick cannot slip in between the steps.
    m_led->SetState(LED_BLINK);
    ASSERT_TRUE(m_led->IsBlinking());
    EXPECT_EQ(m_led->GetBlinkTimer()->GetInterval(), 500);
    EXPECT_FALSE(m_led->GetBlinkTimer()->IsOneShot());
    ExpectShows(LED_GREY);

    m_led->GetBlinkTimer()->Notify();
    ExpectShows(LED_RED);
    m_led->GetBlinkTimer()->Notify();
    ExpectShows(LED_GREY);
    m_led->OnBlink();
    ExpectShows(LED_RED);

    // Entering the blink state again while red is showing must leave red in place; starting over
    // would show grey.
    m_led->SetState(LED_BLINK);
    EXPECT_TRUE(m_led->IsBlinking());
    ExpectShows(LED_RED);
}

TEST_F(LedTest, LeavingBlinkStopsTheTimer)
{
    for (int state : {LED_OFF, LED_ON}) {
        SCOPED_TRACE(state);
        m_led->SetState(LED_BLINK);
        m_led->SetState(state);
        EXPECT_FALSE(m_led->IsBlinking());
        ExpectShows(state == LED_ON ? LED_RED : LED_GREY);
    }
}

// Notes, from inside the timer's destruction, whether the LED still had its pictures.
class TimerDeathProbe : public wxTrackerNode {
public:
    explicit TimerDeathProbe(const awxLed *led) : m_led(led) {}
    // wxTrackable calls this on its attached nodes from its own destructor, so the LED is queried
    // at the very moment its timer dies.
    void OnObjectDestroy() override
    {
        m_died = true;
        m_ledHadPictures = m_led->HasPictures();
    }
    const awxLed *m_led;
    bool m_died = false;
    bool m_ledHadPictures = false;
};

TEST_F(LedTest, DestructionRemovesTheTimerBeforeThePictures)
{
    m_led->SetState(LED_BLINK);
    TimerDeathProbe probe(m_led);
    m_led->GetBlinkTimer()->AddNode(&probe);

    // The probe is on the stack and must outlive the timer, so the LED is deleted here, not left
    // to TearDown. A window's destructor detaches it from its parent, so destroying the frame
    // later does not delete the LED twice.
    delete m_led;

    // Checked separately because a timer that was never destroyed would also leave
    // m_ledHadPictures false.
    EXPECT_TRUE(probe.m_died);
    EXPECT_TRUE(probe.m_ledHadPictures);
}

} // namespace
