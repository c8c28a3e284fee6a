// What a screen reader or a GUI test tool sees through ATK: every input control of the three
// pages named by its label, and the About dialog's web address as a named, focusable link.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <set>
#include <string>

#include "About.h"
#include "GuiTestUtil.h"
#include "MainFrameQTX4720.h"
#include "MakerInfo.h"

namespace {

// Checks the names, roles, relations and states that the main window and the About dialog give to
// assistive tools. The two derived classes only make inherited protected controls reachable, so
// the real windows are what is tested. Each test goes from a wx control through AccessibleOf to
// its ATK object, and the small helpers then query that object. The fixture builds a new main
// frame for each of its tests and destroys it afterwards.
class NamedFrame : public MainFrameQTX4720 {
public:
    NamedFrame() : MainFrameQTX4720(nullptr, wxID_ANY, wxT("QTX4720")) {}

    using MainFrameQTX4720::m_checkAutoCalibration;
    using MainFrameQTX4720::m_checkAutoDetermination;
    using MainFrameQTX4720::m_checkChannelX;
    using MainFrameQTX4720::m_checkChannelY;
    using MainFrameQTX4720::m_checkInterruptMode;
    using MainFrameQTX4720::m_checkNegCapY;
    using MainFrameQTX4720::m_checkPosCapX;
    using MainFrameQTX4720::m_choiceModeX;
    using MainFrameQTX4720::m_choiceModeY;
    using MainFrameQTX4720::m_labelLowerLimit;
    using MainFrameQTX4720::m_labelNumMeasurements;
    using MainFrameQTX4720::m_panelInfo;
    using MainFrameQTX4720::m_panelMeasure;
    using MainFrameQTX4720::m_panelSetup;
    using MainFrameQTX4720::m_textCalibConstY;
    using MainFrameQTX4720::m_textFeatureReport;
    using MainFrameQTX4720::m_textInterruptTime;
    using MainFrameQTX4720::m_textLowerLimitX;
    using MainFrameQTX4720::m_textNegCapX;
    using MainFrameQTX4720::m_textNumMeasurements;
    using MainFrameQTX4720::m_textResults;
    using MainFrameQTX4720::m_textStatus;
    using MainFrameQTX4720::m_textUpperLimitY;
    using MainFrameQTX4720::m_textVendorId;
};

class AboutProbe : public CAboutDialog {
public:
    using CAboutDialog::CAboutDialog;
    using AboutDialogLayout::m_hyperlinkMaker;
};

// GetConnectWidget gives the widget that takes the input, which for a multi-line field is the text
// view inside its scrolled window. The accessible stays owned by that widget, so callers must not
// release it.
AtkObject *AccessibleOf(wxWindow *window)
{
    return gtk_widget_get_accessible(window->GetConnectWidget());
}

std::string NameOf(AtkObject *accessible)
{
    const char *name = atk_object_get_name(accessible);
    // A control without a name gives an empty string, so a missing name shows up as a failed
    // comparison and not as a null pointer.
    return name ? name : "";
}

// Tells whether the label is among the targets of the control's labelled-by relation. A control
// without such a relation gives false. Targets are compared by pointer, which works because a
// widget returns the same accessible each time.
bool IsLabelledBy(AtkObject *accessible, wxWindow *label)
{
    AtkRelationSet *relations = atk_object_ref_relation_set(accessible);
    AtkRelation *relation = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    bool found = false;
    if (relation) {
        GPtrArray *targets = atk_relation_get_target(relation);
        for (guint i = 0; i < targets->len; ++i)
            found = found || g_ptr_array_index(targets, i) == AccessibleOf(label);
    }
    // The set was returned with a reference for the caller; the relation and its targets belong to
    // the set, so it is released only after they have been read.
    g_object_unref(relations);
    return found;
}

bool HasState(AtkObject *accessible, AtkStateType state)
{
    AtkStateSet *states = atk_object_ref_state_set(accessible);
    const bool has = atk_state_set_contains_state(states, state);
    g_object_unref(states);
    return has;
}

// Depth-first through the accessible tree, as an assistive tool walks it.
bool TreeContains(AtkObject *root, AtkObject *wanted, int depth = 0)
{
    if (root == wanted)
        return true;
    // Keeps a very deep or circular tree from recursing without end. The match is tested first, so
    // an object at depth 21 is still found, but its children are not visited.
    if (depth > 20)
        return false;
    const int count = atk_object_get_n_accessible_children(root);
    for (int i = 0; i < count; ++i) {
        AtkObject *child = atk_object_ref_accessible_child(root, i);
        // The child's reference is held until its whole subtree has been searched, and is dropped
        // before either return.
        const bool found = child && TreeContains(child, wanted, depth + 1);
        if (child)
            g_object_unref(child);
        if (found)
            return true;
    }
    return false;
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override { frame = new NamedFrame; }
    void TearDown() override
    {
        // Destroy only schedules the deletion of a top-level window; pumping the events carries it
        // out, so that the next test does not start with the old frame still around.
        frame->Destroy();
        guitest::Pump();
    }
    NamedFrame *frame = nullptr;
};

// One control of each kind and page, and every way a name is put together: a row label, a label
// with the box's own word, two labels of a grid cell, a multi-line field's inner text view.
TEST_F(Accessibility, InputControlsCarryTheirLabelsAsNamesWithTheirRoles)
{
    // The names are exact, so a changed label on a page must be changed here as well. Two check
    // boxes with the same visible word, such as "Activate", differ only by the row label put in
    // front of it.
    const struct {
        wxWindow *control;
        const char *name;
        AtkRole role;
    } cases[] = {
        {frame->m_checkChannelX, "Channel X Activate", ATK_ROLE_CHECK_BOX},
        {frame->m_choiceModeX, "Channel X", ATK_ROLE_COMBO_BOX},
        {frame->m_choiceModeY, "Channel Y", ATK_ROLE_COMBO_BOX},
        {frame->m_checkAutoCalibration, "Automatic Calibration", ATK_ROLE_CHECK_BOX},
        {frame->m_textCalibConstY, "Calibration Constant Channel Y", ATK_ROLE_TEXT},
        {frame->m_checkAutoDetermination, "Automatic Determination", ATK_ROLE_CHECK_BOX},
        {frame->m_checkPosCapX, "Positive Capacitance on Channel X Active", ATK_ROLE_CHECK_BOX},
        {frame->m_textNegCapX, "Negative Capacitance on Channel X", ATK_ROLE_TEXT},
        {frame->m_checkNegCapY, "Negative Capacitance on Channel Y Active", ATK_ROLE_CHECK_BOX},
        {frame->m_textNumMeasurements, "Number of Measurements", ATK_ROLE_TEXT},
        {frame->m_checkInterruptMode, "Interrupt Mode Activate", ATK_ROLE_CHECK_BOX},
        {frame->m_textInterruptTime, "Interrupt Time", ATK_ROLE_TEXT},
        {frame->m_textLowerLimitX, "Lower Interrupt Limit Channel X", ATK_ROLE_TEXT},
        {frame->m_textUpperLimitY, "Upper Interrupt Limit Channel Y", ATK_ROLE_TEXT},
        {frame->m_textResults, "Results", ATK_ROLE_TEXT},
        {frame->m_textStatus, "Status", ATK_ROLE_TEXT},
        {frame->m_textVendorId, "VendorID", ATK_ROLE_TEXT},
        {frame->m_textFeatureReport, "Feature Report", ATK_ROLE_TEXT},
    };
    for (const auto &c : cases) {
        AtkObject *accessible = AccessibleOf(c.control);
        EXPECT_EQ(NameOf(accessible), c.name);
        // The role check prints the expected name, since two equal roles would not tell which
        // control failed.
        EXPECT_EQ(atk_object_get_role(accessible), c.role) << c.name;
    }
    // The name alone could be a fixed string; the relation shows that the control is tied to its
    // visible label. For a grid cell with two labels, the row's label is the one checked.
    EXPECT_TRUE(IsLabelledBy(AccessibleOf(frame->m_textNumMeasurements), frame->m_labelNumMeasurements));
    EXPECT_TRUE(IsLabelledBy(AccessibleOf(frame->m_textLowerLimitX), frame->m_labelLowerLimit));
}

// A control added to a page later without a name fails here, and two controls of one page must
// not share a name (a tool that finds "Activate" would not know which box it got).
TEST_F(Accessibility, EveryInputControlOfEveryPageHasItsOwnName)
{
    // The set of names starts empty for each page, so the same name may appear on two pages but
    // not twice on one.
    for (wxPanel *page : {frame->m_panelSetup, frame->m_panelMeasure, frame->m_panelInfo}) {
        std::set<std::string> names;
        int inputs = 0;
        // Only the page's direct children are visited; an input placed inside a nested panel would
        // not be checked.
        for (wxWindow *child : page->GetChildren()) {
            if (!dynamic_cast<wxTextCtrl *>(child) && !dynamic_cast<wxCheckBox *>(child) &&
                !dynamic_cast<wxChoice *>(child))
                continue;
            ++inputs;
            const std::string name = NameOf(AccessibleOf(child));
            EXPECT_FALSE(name.empty()) << child->GetClassInfo()->GetClassName() << " on " << page->GetLabel();
            // insert reports false in second when the name is already in the set, which is how a
            // duplicate is found.
            EXPECT_TRUE(names.insert(name).second) << "\"" << name << "\" twice";
        }
        // Keeps the test from passing on a page where no child got through the filter.
        EXPECT_GT(inputs, 0);
    }
}

TEST(AboutAccessibility, WebAddressIsANamedFocusableLinkInsideTheDialog)
{
    wxFrame *parent = new wxFrame(nullptr, wxID_ANY, "QTX4720");
    parent->Show();
    {
        // The dialog lives on the stack in a block of its own, so it is gone before its parent is
        // destroyed.
        AboutProbe dialog(parent);
        dialog.Show();
        // Lets GTK handle the events of showing the dialog before its accessible tree is examined.
        guitest::Pump();
        AtkObject *link = AccessibleOf(dialog.m_hyperlinkMaker);
        EXPECT_EQ(atk_object_get_role(link), ATK_ROLE_LINK);
        EXPECT_EQ(NameOf(link), MAKER_WEB_HOST);
        EXPECT_STREQ(atk_object_get_description(link), MAKER_WEB_URL);
        EXPECT_TRUE(HasState(link, ATK_STATE_FOCUSABLE));
        // A link with the right name and role is of no use if a tool walking down from the dialog
        // cannot reach it.
        EXPECT_TRUE(TreeContains(gtk_widget_get_accessible(dialog.GetHandle()), link));
        dialog.Hide();
    }
    parent->Destroy();
    guitest::Pump();
}

} // namespace
