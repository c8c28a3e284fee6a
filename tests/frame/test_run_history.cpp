// The Run History's list as assistive technology and the keyboard reach it, its Duration column,
// and several runs opened together in one plot window to compare them.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "PlotFrame.h"
#include "RunHistory.h"
#include "RunQueries.h"
#include "ScratchDir.h"
#include "StoreSchema.h"

// Runs short series through the main window and then examines the history list as a screen reader,
// a keyboard user and the plot window get it. TwoRuns fills a store that belongs to the test alone
// and returns access to the open history window, and StoredRuns reads the same store directly, so
// that the list can be checked row by row against it. FreshDataHome must be made before the
// harness, so that the frame finds the new directory and is gone before the old one is restored.
// The pointers held here end with the history window, which each test destroys itself.
struct RunHistoryTestAccess {
    explicit RunHistoryTestAccess(CRunHistoryFrame *frame) : window(frame), list(frame->m_listRuns) {}
    CRunHistoryFrame *window;
    wxDataViewListCtrl *list;
    wxButton *Export() const { return window->m_buttonExport; }
    wxButton *Plot() const { return window->m_buttonPlot; }
};

namespace {

// A run store of the test's own: the tests in this program would otherwise see each other's runs.
class FreshDataHome {
public:
    // The old value is saved while the members are built, before the body replaces it.
    FreshDataHome() : m_saved(std::getenv("XDG_DATA_HOME")) { setenv("XDG_DATA_HOME", m_dir.File("").c_str(), 1); }
    // The destructor's body runs before the members go, so the variable points away from the
    // scratch directory before that object ends.
    ~FreshDataHome() { setenv("XDG_DATA_HOME", m_saved.c_str(), 1); }

private:
    ScratchDir m_dir;
    std::string m_saved;
};

// Two finished runs in the store of a fresh data directory, the newer one first in the list.
RunHistoryTestAccess TwoRuns(FrameHarness &h)
{
    TestFrame &f = ConfirmSetup(h);
    for (const char *count : {"3", "5"}) {
        StartNormal(f, count, "1", "1");
        TickUntilStopped(f);
        // The results are cleared between the runs, so the second series starts on an empty page.
        guitest::Click(f.m_buttonReset);
    }
    RunHistoryTestAccess history(f.ShowRunHistory());
    guitest::Pump();
    return history;
}

// Reads the runs in the order the list shows them, which the tests rely on when they compare
// runs[row] with a row. A failure is reported with EXPECT because ASSERT works only in functions
// returning void; callers therefore check the size before they index.
std::vector<qtx::store::StoredRun> StoredRuns()
{
    qtx::store::RunQueries queries;
    std::vector<qtx::store::StoredRun> runs;
    EXPECT_TRUE(queries.Open(qtx::store::DefaultStorePath()) && queries.ListRuns(runs)) << queries.Error();
    return runs;
}

// A destroyed top-level window stays in wxTopLevelWindows until its deletion is carried out, so
// those on their way out are skipped to keep the counts right.
std::vector<PlotFrame *> Plots()
{
    std::vector<PlotFrame *> plots;
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *plot = dynamic_cast<PlotFrame *>(window); plot && !plot->IsBeingDeleted())
            plots.push_back(plot);
    return plots;
}

// A cell that is missing or has no text interface gives a marker instead of an empty string, so it
// cannot pass for a cell that is rightly empty.
std::string TextOf(AtkObject *cell)
{
    if (!cell || !ATK_IS_TEXT(cell))
        return "<no text>";
    // The end offset -1 means up to the last character; the string belongs to the caller and is
    // freed here.
    gchar *text = atk_text_get_text(ATK_TEXT(cell), 0, -1);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

} // namespace

// A screen reader finds a table: one row per run, the column titles, and each cell's text.
TEST(RunHistoryList, EachCellReachesAssistiveTechnology)
{
    FreshDataHome home;
    FrameHarness h;
    RunHistoryTestAccess history = TwoRuns(h);
    const std::vector<qtx::store::StoredRun> runs = StoredRuns();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(history.list->GetItemCount(), 2);

    AtkObject *accessible = gtk_widget_get_accessible(history.list->GtkGetTreeView());
    ASSERT_TRUE(ATK_IS_TABLE(accessible));
    AtkTable *table = ATK_TABLE(accessible);
    EXPECT_EQ(atk_table_get_n_rows(table), 2);
    ASSERT_EQ(atk_table_get_n_columns(table), CRunHistoryFrame::COL_COUNT);
    const char *titles[] = {"Start", "Duration", "Mode", "Channels", "Readings", "Results", "End", "Front end"};
    for (int column = 0; column < CRunHistoryFrame::COL_COUNT; ++column) {
        AtkObject *header = atk_table_get_column_header(table, column);
        ASSERT_NE(header, nullptr) << column;
        EXPECT_STREQ(atk_object_get_name(header), titles[column]);
    }
    for (int row = 0; row < 2; ++row) {
        const qtx::store::StoredRun &run = runs[static_cast<size_t>(row)];
        // A run still going has no end time, so this is checked before the value is dereferenced.
        ASSERT_TRUE(run.endedUtcMs);
        EXPECT_EQ(history.list->GetTextValue(row, CRunHistoryFrame::COL_DURATION),
                  qtx::FormatDuration(*run.endedUtcMs - run.startedUtcMs));
        for (int column = 0; column < CRunHistoryFrame::COL_COUNT; ++column) {
            // atk_table_ref_at returns a reference of the caller's own, which is released once the
            // text has been compared.
            AtkObject *cell = atk_table_ref_at(table, row, column);
            EXPECT_EQ(TextOf(cell), history.list->GetTextValue(row, column).utf8_string()) << row << "," << column;
            if (cell)
                g_object_unref(cell);
        }
    }
    // The run of 5 was made last, so it stands in row 0.
    EXPECT_EQ(history.list->GetTextValue(0, CRunHistoryFrame::COL_READINGS), "5");
    EXPECT_EQ(history.list->GetTextValue(1, CRunHistoryFrame::COL_READINGS), "3");
    history.window->Destroy();
}

// Down arrow in the focused list selects a run, and the buttons follow the selection.
TEST(RunHistoryList, SelectionWorksFromTheKeyboard)
{
    FreshDataHome home;
    FrameHarness h;
    RunHistoryTestAccess history = TwoRuns(h);
    EXPECT_FALSE(history.Export()->IsEnabled());
    GtkWidget *tree = history.list->GtkGetTreeView();
    gtk_widget_grab_focus(tree);
    // grab_focus only picks the widget within its window. The focus-in event is made by hand, so
    // that the test does not depend on a window manager giving the window focus.
    GdkEvent *focus = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free drops a reference to the window, so the event needs one of its own; the key
    // events below do the same.
    focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(tree)));
    focus->focus_change.in = TRUE;
    gtk_widget_send_focus_change(tree, focus);
    gdk_event_free(focus);
    ASSERT_TRUE(gtk_widget_has_focus(tree));

    const auto press = [tree](guint key) {
        GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(tree)));
        event->key.keyval = key;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        GdkKeymapKey *keys = nullptr;
        gint count = 0;
        // The keycode is looked up in the current keymap, since it differs between keyboards; if
        // there is no entry, the event goes out with the key value alone.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), key, &keys, &count) &&
            count > 0) {
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            g_free(keys);
        }
        gtk_widget_event(tree, event);
        gdk_event_free(event);
        guitest::Pump();
    };
    press(GDK_KEY_Down);
    press(GDK_KEY_Down);
    // Two presses must leave only row 1 selected: the selection moves down and does not grow.
    EXPECT_FALSE(history.list->IsRowSelected(0));
    EXPECT_TRUE(history.list->IsRowSelected(1));
    EXPECT_TRUE(history.Export()->IsEnabled());
    EXPECT_TRUE(history.Plot()->IsEnabled());
    history.window->Destroy();
}

// Two runs selected and "Open in Plot": one window holding both, each under its own name.
TEST(RunHistoryList, SelectedRunsOpenTogetherInOnePlot)
{
    FreshDataHome home;
    FrameHarness h;
    RunHistoryTestAccess history = TwoRuns(h);
    const std::vector<qtx::store::StoredRun> runs = StoredRuns();
    ASSERT_EQ(runs.size(), 2u);
    history.list->SelectAll();
    // A selection made by the program sends no event, so one is sent by hand. A single event will
    // do, as the buttons go by the whole selection and not by the row it names.
    wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, history.list, history.list->RowToItem(0));
    history.list->ProcessWindowEvent(changed);
    ASSERT_TRUE(history.Plot()->IsEnabled());
    // Export takes one run at a time, while the plot accepts several.
    EXPECT_FALSE(history.Export()->IsEnabled());

    const size_t before = Plots().size();
    guitest::Click(history.Plot());
    const std::vector<PlotFrame *> plots = Plots();
    ASSERT_EQ(plots.size(), before + 1);
    // New top-level windows are appended to the list, so the last one is the plot just opened.
    PlotFrame *plot = plots.back();
    // At most 5000 rounds of 2 ms, about 10 s. The plot's workers are polled directly, so no event
    // loop has to run.
    for (int i = 0; i < 5000 && plot->Loading(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        plot->PollWorkers();
    }
    ASSERT_FALSE(plot->Loading());
    // Counted again after the load, in case a second window opened while the runs were being read.
    EXPECT_EQ(Plots().size(), before + 1);
    const qtx::PlotModel &model = plot->Model();
    ASSERT_EQ(model.SeriesCount(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        // The series must follow the order of the list, newest run first, or names and reading
        // counts would not match.
        EXPECT_EQ(model.SeriesName(s), "run " + std::to_string(runs[s].id));
        EXPECT_EQ(model.Series(s).Size(), static_cast<size_t>(runs[s].readings));
    }
    // With several runs the title still names the first of them.
    EXPECT_EQ(plot->GetTitle(), wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 run ") << runs[0].id);
    plot->Destroy();
    history.window->Destroy();
    guitest::Pump();
}
