/*
 * Lists the runs of one run store and exports, deletes or plots the selected ones. Reload fills
 * m_runs and the list together, so row n shows m_runs[n]; SelectedRunIds relies on this to turn
 * selected rows into run ids. The actions work with those ids, since row numbers do not survive a
 * reload. Reload and each action that reads or changes the store open it anew, and a failure is
 * told in a message box.
 */
#include "RunHistory.h"

#include <algorithm>
#include <ctime>

#include <wx/filedlg.h>

#include "CoreText.h"
#include "FrameOpen.h"
#include "PlotFrame.h"
#include "ProcessIdentity.h"
#include "Resources.h"
#include "RunExport.h"
#include "RunQueries.h"
#include "Seams.h"

using qtx::store::StoredRun;

namespace {

wxString EndText(const StoredRun &run)
{
    return FromCore(qtx::store::EndWord(run));
}

struct FormatChoice {
    qtx::OutputFormat format;
    const wxChar *wildcard;
};
// Indexed directly by the format choice's selection, so the order must match that control's
// entries. Two formats share *.csv, so the extension alone does not tell them apart.
const FormatChoice FORMATS[] = {
    {qtx::OutputFormat::Qtx, wxT("*.csv")},
    {qtx::OutputFormat::Csv, wxT("*.csv")},
    {qtx::OutputFormat::Jsonl, wxT("*.jsonl")},
};

// The choice must be a valid index into FORMATS. Outside the Qtx format, which names its file by
// the run's local start time, run 42 gives QTX4720_run_42 with the format's name as extension.
wxString DefaultExportName(const StoredRun &run, int choice)
{
    const qtx::OutputFormat format = FORMATS[choice].format;
    if (format == qtx::OutputFormat::Qtx)
        return FromCore(qtx::DefaultResultsFileName(qtx::LocalTimeOfMs(run.startedUtcMs)));
    // The tidy formats' files are named by the format.
    return wxString::Format(wxT("QTX4720_run_%lld.%s"), static_cast<long long>(run.id),
                            qtx::OutputFormatName(format));
}

} // namespace

// A text such as 2024-05-01 13:07:09 takes 19 characters and a terminator, well within the 32 of
// the buffer.
wxString LocalTimeText(int64_t utcMs)
{
    const std::tm local = qtx::LocalTimeOfMs(utcMs);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return wxString::FromUTF8(text);
}

CRunHistoryFrame::CRunHistoryFrame(wxWindow *parent, std::string storePath)
    : RunHistoryFrameLayout(parent), m_storePath(std::move(storePath))
{
    SetIcon(LoadAppIcon());
    m_labelStore->SetLabel(wxT("Run store: ") + FromCore(m_storePath));
    Reload();
}

// Selects again by id, so an id that is no longer in the store is skipped: asked for 7 and 9 with
// 9 deleted, only 7 is selected.
void CRunHistoryFrame::Reload(const std::vector<int64_t> &select)
{
    m_listRuns->DeleteAllItems();
    m_runs.clear();
    qtx::store::RunQueries queries;
    if (!queries.Open(m_storePath) || !queries.ListRuns(m_runs)) {
        // A listing that failed may have left some runs behind; clearing them keeps m_runs in step
        // with the empty list.
        m_runs.clear();
        CurrentSeams().messageBox(FromCore(queries.Error()), wxT("QTX4720 Run History"), wxOK | wxICON_ERROR);
    }
    for (size_t i = 0; i < m_runs.size(); ++i) {
        m_listRuns->AppendItem(RowOf(m_runs[i]));
        for (int64_t id : select)
            if (id == m_runs[i].id)
                m_listRuns->SelectRow(static_cast<unsigned>(i));
    }
    // The rows were replaced, so the buttons are worked out afresh; with an empty list all three
    // are off.
    EnableButtons();
}

// Cells are placed by column constant, so the row must have COL_COUNT entries in the order of the
// list's columns.
wxVector<wxVariant> CRunHistoryFrame::RowOf(const StoredRun &run)
{
    wxVector<wxVariant> row(COL_COUNT);
    row[COL_START] = LocalTimeText(run.startedUtcMs);
    // A run still being written, or cut short without an end, has no duration yet.
    row[COL_DURATION] = run.endedUtcMs ? FromCore(qtx::FormatDuration(*run.endedUtcMs - run.startedUtcMs)) : wxString();
    row[COL_MODE] = qtx::store::ModeText(run.interruptMode);
    row[COL_CHANNELS] = run.channelY ? wxT("X, Y") : wxT("X");
    row[COL_READINGS] = wxString::Format(wxT("%lld"), static_cast<long long>(run.readings));
    row[COL_RESULTS] = wxString::Format(wxT("%lld"), static_cast<long long>(run.results));
    row[COL_END] = EndText(run);
    row[COL_FRONT_END] = FromCore(run.frontEnd);
    return row;
}

// The ids come in list order, not in the order the user selected them.
std::vector<int64_t> CRunHistoryFrame::SelectedRunIds() const
{
    std::vector<int64_t> ids;
    for (size_t row = 0; row < m_runs.size(); ++row)
        if (m_listRuns->IsRowSelected(static_cast<unsigned>(row)))
            ids.push_back(m_runs[row].id);
    return ids;
}

// Export writes a single run to a single file, so two selected runs turn it off while Delete and
// Plot stay on.
void CRunHistoryFrame::EnableButtons()
{
    const size_t selected = SelectedRunIds().size();
    m_buttonExport->Enable(selected == 1);
    m_buttonDelete->Enable(selected > 0);
    m_buttonPlot->Enable(selected > 0);
}

void CRunHistoryFrame::OnSelectionChanged(wxDataViewEvent &)
{
    EnableButtons();
}

void CRunHistoryFrame::OnExport(wxCommandEvent &)
{
    const std::vector<int64_t> ids = SelectedRunIds();
    if (ids.size() != 1)
        return;
    // No selection is -1 in wxWidgets, which would index before FORMATS; it becomes 0, the first
    // format.
    const int choice = std::max(0, m_choiceFormat->GetSelection());
    const StoredRun *run = nullptr;
    for (const StoredRun &candidate : m_runs)
        if (candidate.id == ids[0])
            run = &candidate;
    Seams &seams = CurrentSeams();
    std::string path;
    if (!seams.chooseFile(this, wxT("Choose file name"), DefaultExportName(*run, choice), FORMATS[choice].wildcard,
                          wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path))
        return;
    qtx::store::RunQueries queries;
    std::string text;
    std::string error;
    qtx::store::ExportedRun exported;
    if (!queries.Open(m_storePath) ||
        !qtx::store::ExportRun(queries, run->id, FORMATS[choice].format, text, error, &exported)) {
        // If the store did not open, the export never ran and its error is empty, so the store's
        // own error is shown.
        seams.messageBox(FromCore(error.empty() ? queries.Error() : error), wxT("ERROR"), wxOK | wxICON_ERROR);
        return;
    }
    // The file then holds a snapshot under the head of a run that goes on: said before it is written.
    if (exported.running)
        seams.messageBox(FromCore(qtx::store::StillRunningText(run->id, exported)), wxT("QTX4720 Run History"),
                         wxOK | wxICON_INFORMATION);
    // The whole text was built in memory first, so a failed export returns above without touching
    // the chosen path.
    const qtx::FileResult written = qtx::WriteFileAtomically(path, {text}, *seams.fileCalls);
    if (!written.ok)
        seams.messageBox(FromCore(written.Message()), wxT("ERROR"), wxOK | wxICON_ERROR);
}

void CRunHistoryFrame::OnDelete(wxCommandEvent &)
{
    const std::vector<int64_t> ids = SelectedRunIds();
    if (ids.empty())
        return;
    Seams &seams = CurrentSeams();
    const wxString question =
        ids.size() == 1 ? wxString(wxT("Delete the selected run and its readings from the run store?"))
                        : wxString::Format(wxT("Delete the %zu selected runs and their readings from the run store?"),
                                           ids.size());
    if (seams.messageBox(question, wxT("QTX4720 Run History"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) != wxYES)
        return;
    qtx::store::RunQueries store;
    std::string refused;
    if (!store.Open(m_storePath, qtx::store::Access::Write)) {
        refused = store.Error();
    } else {
        // A run still being written is kept and named; the others go.
        for (int64_t id : ids) {
            // Each id that is not deleted adds a line to the message. With 3, 4 and 5 selected and
            // 4 refused, 3 and 5 still go; only a Failed result ends the loop early.
            const auto result = store.DeleteRun(id);
            if (result != qtx::store::RunQueries::DeleteResult::Deleted)
                refused += (refused.empty() ? "" : "\n") + store.Error();
            if (result == qtx::store::RunQueries::DeleteResult::Failed)
                break;
        }
    }
    if (!refused.empty())
        seams.messageBox(FromCore(refused), wxT("ERROR"), wxOK | wxICON_ERROR);
    // Runs after a failure too, because some of the runs may have been deleted before it.
    Reload();
}

void CRunHistoryFrame::OnOpenInPlot(wxCommandEvent &)
{
    // The plots read this window's store, also when it is not the default one.
    UseRunStoreForPlots(m_storePath);
    // This window stands in as the parent only if it has none of its own.
    PlotFrame::OpenStoredRunsWindow(GetParent() ? GetParent() : this, SelectedRunIds());
}

void CRunHistoryFrame::OnRefresh(wxCommandEvent &)
{
    // The ids are collected before Reload empties the list, so the selection outlasts the refresh
    // even if the rows move.
    Reload(SelectedRunIds());
}

void CRunHistoryFrame::OnCloseButton(wxCommandEvent &)
{
    Close();
}
