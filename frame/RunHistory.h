// The Run History window's logic: the runs of the store newest first, and for the selection
// Export (the results file as Save To File writes it, tidy CSV, JSON lines) and Delete (after a
// question). It reads the store with its own connection; the runs being written are shown as
// "running", those whose program is gone without an end as "interrupted".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RunHistoryFrame.h"
#include "StoredRun.h"

class CRunHistoryFrame : public RunHistoryFrameLayout {
public:
    CRunHistoryFrame(wxWindow *parent, std::string storePath);

    // Reads the list again and selects the runs with these ids (all others unselected).
    void Reload(const std::vector<int64_t> &select = {});
    std::vector<int64_t> SelectedRunIds() const;

protected:
    void OnSelectionChanged(wxDataViewEvent &event) override;
    void OnExport(wxCommandEvent &event) override;
    void OnDelete(wxCommandEvent &event) override;
    // The selected runs together in one plot window, to compare them.
    void OnOpenInPlot(wxCommandEvent &event) override;
    void OnRefresh(wxCommandEvent &event) override;
    void OnCloseButton(wxCommandEvent &event) override;

private:
    // Tests reach the controls through it.
    friend struct RunHistoryTestAccess;

    static wxVector<wxVariant> RowOf(const qtx::store::StoredRun &run);
    void EnableButtons();

    std::string m_storePath;
    std::vector<qtx::store::StoredRun> m_runs; // in the list's order
};

// "2026-12-16 10:37:58" in local time.
wxString LocalTimeText(int64_t utcMs);
