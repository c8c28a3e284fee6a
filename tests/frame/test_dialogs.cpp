// The About and History dialogs: what they show, how they end their modal loop, and that the
// menu handlers' "show modally, then delete" is safe after the dialogs destroy themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "About.h"
#include "GuiTestUtil.h"
#include "VersionHistory.h"
#include "MakerInfo.h"
#include "PictureData.h"
#include "Resources.h"
#include "Seams.h"

namespace {

// The using declarations make the layout's controls public so that tests can read and click them.
// The inherited constructors let a probe be created just like the dialog itself.
class AboutProbe : public CAboutDialog {
public:
    using CAboutDialog::CAboutDialog;
    using AboutDialogLayout::m_bitmapLogo;
    using AboutDialogLayout::m_buttonOk;
    using AboutDialogLayout::m_hyperlinkMaker;
    using AboutDialogLayout::m_labelMakerAddress;
    using AboutDialogLayout::m_labelMakerName;
    using AboutDialogLayout::m_labelMakerPhone;
    using AboutDialogLayout::m_labelProduct;
    using AboutDialogLayout::m_labelVersion;
};

// Exposes the OK button under the same name as AboutProbe does, which lets ClickOk work with both
// dialogs.
class HistoryProbe : public CVersionHistoryDialog {
public:
    using CVersionHistoryDialog::CVersionHistoryDialog;
    using VersionHistoryDialogLayout::m_buttonOk;
    using VersionHistoryDialogLayout::m_textHistory;
};

// The tests mask the window style with this value, so each of these flags must be set while
// additional ones are tolerated.
constexpr long DIALOG_STYLE = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP;

// A shown main window as parent, as in the program: a destroyed dialog hides itself only while
// another top-level window is visible.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "QTX4720", wxDefaultPosition, wxSize(500, 600));
        m_frame->Show();
        guitest::Pump();
    }

    // Destroy only queues a top-level window for deletion; pumping events lets that happen before
    // the next test. Dialogs on a test's stack are already gone by now, so the frame does not
    // delete them as its children.
    void TearDown() override
    {
        m_frame->Destroy();
        guitest::Pump();
    }

    wxFrame *m_frame = nullptr;
};

// The checks are non-fatal, so one run reports every attribute that differs. The caller's
// SCOPED_TRACE adds which label was being checked.
void ExpectArialBold(const wxWindow *window, int points, const wxColour &colour)
{
    const wxFont font = window->GetFont();
    EXPECT_EQ(font.GetFaceName(), "Arial");
    EXPECT_EQ(font.GetPointSize(), points);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(window->GetForegroundColour(), colour);
}

TEST_F(DialogTest, AboutShowsProductMakerAndLink)
{
    AboutProbe dialog(m_frame);
    EXPECT_EQ(dialog.GetTitle(), "About");
    EXPECT_EQ(dialog.GetSize(), wxSize(340, 430));
    EXPECT_EQ(dialog.GetWindowStyleFlag() & DIALOG_STYLE, DIALOG_STYLE);
    EXPECT_EQ(dialog.GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_TRUE(dialog.GetIcon().IsOk());

    struct Label {
        const wxStaticText *label;
        const char *text;
        int points;
        wxColour colour;
    };
    for (const Label &l : {Label{dialog.m_labelProduct, "QTX4720", 12, {0, 0, 255}},
                           Label{dialog.m_labelVersion, "Version 1.0", 12, {0, 0, 255}},
                           Label{dialog.m_labelMakerName, MAKER_NAME, 12, {0, 0, 0}},
                           Label{dialog.m_labelMakerAddress, MAKER_ADDRESS, 10, {0, 0, 0}},
                           Label{dialog.m_labelMakerPhone, MAKER_PHONE, 10, {0, 0, 0}}}) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(l.label->GetLabel(), l.text);
        ExpectArialBold(l.label, l.points, l.colour);
    }

    const wxGenericHyperlinkCtrl *link = dialog.m_hyperlinkMaker;
    EXPECT_EQ(link->GetLabel(), MAKER_WEB_HOST);
    EXPECT_EQ(link->GetURL(), MAKER_WEB_URL);
    EXPECT_EQ(link->GetToolTipText(), MAKER_PRODUCT_URL);
    EXPECT_EQ(link->GetNormalColour(), wxColour(0, 0, 255));
    EXPECT_EQ(link->GetHoverColour(), wxColour(255, 0, 0));
    EXPECT_EQ(link->GetVisitedColour(), wxColour(128, 128, 255));
    EXPECT_TRUE(link->GetFont().GetUnderlined());

    EXPECT_EQ(dialog.m_bitmapLogo->GetBitmap().GetSize(), wxSize(326, 144));
    EXPECT_EQ(dialog.m_bitmapLogo->GetToolTipText(),
              wxString(MAKER_SHORT_NAME) + "\n" + MAKER_SLOGAN + "\n" + MAKER_PRODUCT_URL);
    EXPECT_EQ(dialog.m_buttonOk->GetLabel(), "OK");
    EXPECT_EQ(dialog.m_buttonOk->GetSize().y, 40);
}

TEST_F(DialogTest, LogoClickOpensTheHyperlinkTargetNotTheToolTipAddress)
{
    // The lambda below keeps a reference to this vector, so it is declared first and outlives both
    // the seams and the dialog.
    std::vector<wxString> opened;
    // Starts from a copy of the current seams, so that only the browser call is replaced.
    Seams seams = CurrentSeams();
    seams.openBrowser = [&](const wxString &url) {
        opened.push_back(url);
        return true;
    };
    ScopedSeams scoped(seams);

    AboutProbe dialog(m_frame);
    // The event is handed straight to the logo, and its handlers run before ProcessWindowEvent
    // returns. That is why the result can be checked without pumping events.
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(dialog.m_bitmapLogo);
    EXPECT_TRUE(dialog.m_bitmapLogo->ProcessWindowEvent(click)) << "the click is passed on";

    // Fatal, because opened[0] below would be out of range if nothing had been opened.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], dialog.m_hyperlinkMaker->GetURL());
    EXPECT_EQ(opened[0], MAKER_WEB_URL);
}

TEST_F(DialogTest, HistoryWritesFourLinesInHeadingAndEntryStyles)
{
    HistoryProbe dialog(m_frame);
    EXPECT_EQ(dialog.GetTitle(), "History");
    EXPECT_EQ(dialog.GetSize(), wxSize(400, 600));
    EXPECT_EQ(dialog.GetWindowStyleFlag() & DIALOG_STYLE, DIALOG_STYLE);
    EXPECT_TRUE(dialog.GetIcon().IsOk());

    wxTextCtrl *text = dialog.m_textHistory;
    EXPECT_EQ(text->GetValue(), "QTX4720 - History\n\n20.08.2010 \t Version 1.0\n\n");
    EXPECT_FALSE(text->IsEditable());
    EXPECT_TRUE(text->HasFlag(wxTE_MULTILINE | wxTE_RICH2 | wxTE_DONTWRAP));

    wxTextAttr heading;
    ASSERT_TRUE(text->GetStyle(0, heading));
    EXPECT_EQ(heading.GetTextColour(), wxColour(0, 0, 255));
    EXPECT_EQ(heading.GetFontWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_TRUE(heading.GetFontUnderlined());
    EXPECT_EQ(heading.GetFontSize(), 12);

    wxTextAttr entry;
    // The heading and its two line breaks take 19 characters, so the date is found at 19 and
    // position 20 lies inside the entry. If the date were missing, Find would return -1 and the
    // style read at 0 would be the heading's, failing the checks below.
    ASSERT_TRUE(text->GetStyle(text->GetValue().Find("20.08") + 1, entry));
    EXPECT_EQ(entry.GetTextColour(), wxColour(0, 0, 0));
    EXPECT_EQ(entry.GetFontWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_FALSE(entry.GetFontUnderlined());
    EXPECT_EQ(entry.GetFontSize(), 10);
}

TEST_F(DialogTest, HistoryTextTakesTheExtraHeightWhileOkKeeps40Pixels)
{
    HistoryProbe dialog(m_frame);
    const int textHeight = dialog.m_textHistory->GetSize().y;
    dialog.SetSize(400, 800);
    // Runs the sizer at once, so the sizes read next do not depend on a size event having been
    // handled. Growing from 600 to 800 pixels must give all 200 to the text.
    dialog.Layout();
    EXPECT_EQ(dialog.m_textHistory->GetSize().y, textHeight + 200);
    EXPECT_EQ(dialog.m_buttonOk->GetSize().y, 40);
    EXPECT_EQ(dialog.m_buttonOk->GetSize().x, dialog.m_textHistory->GetSize().x);
}

// Shows the dialog modally; once the loop runs, `finish` acts as the user would. Then deletes it
// as the menu handlers do and lets the idle-time cleanup run.
template <class Dialog>
int ShowModalThenDelete(Dialog *dialog, const std::function<void(Dialog *)> &finish)
{
    // The user's action must arrive as an ordinary event of the modal loop: run from the loop's
    // idle processing, the pending deletion would follow before ShowModal could return.
    wxTimer act;
    // If the action leaves the dialog modal, the test records a failure and ends the loop itself
    // with -1; otherwise ShowModal would hang the whole run.
    act.Bind(wxEVT_TIMER, [dialog, finish](wxTimerEvent &) {
        finish(dialog);
        if (dialog->IsModal()) {
            ADD_FAILURE() << "the modal loop did not end";
            dialog->EndModal(-1);
        }
    });
    // The queued call runs only once the modal loop handles events, and then starts a one-shot
    // timer whose event performs the action. Capturing the timer by reference works because
    // ShowModal returns before it goes out of scope.
    dialog->CallAfter([&act] { act.StartOnce(0); });
    const int code = dialog->ShowModal();
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(wxPendingDelete.Member(dialog)) << "not destroyed";
    // Counted before the delete, because the dialog's destructor must take its own entry off the
    // pending list: with one entry pending, none may remain. An entry left behind would make the
    // Pump below delete the same dialog again. For the same reason no events may be pumped between
    // ShowModal and the delete.
    const size_t pending = wxPendingDelete.GetCount();
    delete dialog;
    EXPECT_EQ(wxPendingDelete.GetCount(), pending - 1) << "left to be deleted a second time";
    guitest::Pump();
    return code;
}

template <class Dialog>
void ClickOk(Dialog *dialog)
{
    guitest::Click(dialog->m_buttonOk);
}

// Close sends the same close event as the title bar's close box, so the dialog's own handler picks
// the return code.
template <class Dialog>
void CloseBox(Dialog *dialog)
{
    dialog->Close();
}

TEST_F(DialogTest, OkAndCloseBoxEndTheModalLoopWithTheirCodes)
{
    // The template argument has to be spelled out, since Dialog cannot be deduced from a plain
    // function passed for the std::function parameter. The dialogs are created with new because
    // the helper deletes them.
    EXPECT_EQ(ShowModalThenDelete<AboutProbe>(new AboutProbe(m_frame), ClickOk<AboutProbe>), wxID_OK);
    EXPECT_EQ(ShowModalThenDelete<AboutProbe>(new AboutProbe(m_frame), CloseBox<AboutProbe>), wxID_CLOSE);
    EXPECT_EQ(ShowModalThenDelete<HistoryProbe>(new HistoryProbe(m_frame), ClickOk<HistoryProbe>), wxID_OK);
    EXPECT_EQ(ShowModalThenDelete<HistoryProbe>(new HistoryProbe(m_frame), CloseBox<HistoryProbe>), wxID_CLOSE);
    EXPECT_TRUE(m_frame->IsEnabled()) << "the main window takes input again";
}

TEST(Pictures, LogoIsAnUncompressed24BitBmpWithA40ByteHeader)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header. The check is fatal
    // because the reads below rely on those bytes being there.
    ASSERT_GT(LM_LOGO_BMP_SIZE, 54u);
    // Copies the bytes because the offsets used are not multiples of four, so a direct 32-bit read
    // would be misaligned. The result is in host byte order and matches the file's fields on
    // little-endian machines.
    auto le32 = [](std::size_t at) {
        uint32_t v;
        std::memcpy(&v, LM_LOGO_BMP + at, 4);
        return v;
    };
    EXPECT_EQ(LM_LOGO_BMP[0], 'B');
    EXPECT_EQ(LM_LOGO_BMP[1], 'M');
    EXPECT_EQ(le32(14), 40u);                              // header size
    EXPECT_EQ(le32(18), 326u);                             // width
    EXPECT_EQ(le32(22), 144u);                             // height, bottom-up
    EXPECT_EQ(LM_LOGO_BMP[28] | LM_LOGO_BMP[29] << 8, 24); // bits per pixel
    EXPECT_EQ(le32(30), 0u);                               // no compression
    // BMP rows are padded to a multiple of four bytes: 326 * 3 = 978 becomes 980, so the file has
    // 54 + 144 * 980 = 141174 bytes.
    EXPECT_EQ(LM_LOGO_BMP_SIZE, 54u + 144u * ((326u * 3 + 3) & ~3u));
    EXPECT_EQ(LoadLogoBitmap().GetSize(), wxSize(326, 144));
}

TEST(Pictures, AppIconIs32x32WithTransparentCornersAndAnOpaqueBody)
{
    const wxIcon icon = LoadAppIcon();
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(32, 32));
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    const wxImage image = bitmap.ConvertToImage();
    // Fatal, because GetAlpha may only be called on an image that has an alpha channel.
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetAlpha(0, 0), 0);
    EXPECT_EQ(image.GetAlpha(16, 16), 255);
}

} // namespace
