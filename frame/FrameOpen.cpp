/*
 * Opens runs in plot windows, from the menu's file dialog or from the command line's arguments.
 * The command line is read in two passes, parsing first and opening second, so a bad argument
 * stops it before a window appears. Stored runs are read through the loader that
 * UseRunStoreForPlots hands to PlotFrame.
 */
#include "FrameOpen.h"

#include <wx/filedlg.h>

#include "FrameQTX4720.h"

#include "PlotFrame.h"
#include "Seams.h"
#include "StoredRunLoad.h"

void FrameQTX4720::OnMenuOpenResults(wxCommandEvent &)
{
    std::string path;
    if (CurrentSeams().chooseFile(this, wxT("Open results"), wxEmptyString,
                                  wxT("Results (*.csv;*.jsonl;*.part)|*.csv;*.jsonl;*.part|All files (*)|*"),
                                  wxFD_OPEN | wxFD_FILE_MUST_EXIST, path))
        PlotFrame::OpenFileWindow(this, path);
}

void UseRunStoreForPlots(const std::string &storePath)
{
    // The path is captured by value because the loader is called after this function has returned.
    PlotFrame::SetStoredRunLoader([storePath](int64_t id, qtx::ReadProgress &progress) {
        return qtx::LoadStoredRun(storePath, id, progress);
    });
}

bool OpenFromCommandLine(wxWindow *parent, const std::vector<std::string> &arguments, std::string &problem,
                         std::vector<PlotFrame *> *opened)
{
    std::vector<std::pair<bool, std::string>> runs; // (stored, file or id)
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--run") {
            runs.push_back({false, arguments[i]});
            continue;
        }
        const std::string id = i + 1 < arguments.size() ? arguments[++i] : std::string();
        // Eighteen digits at most reach 999999999999999999, below the 64-bit limit of
        // 9223372036854775807, so std::stoll below cannot overflow. A sign or a missing id ends
        // here too.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 18) {
            problem = "--run needs the number of a stored run, not \"" + id + "\"";
            return false;
        }
        runs.push_back({true, id});
    }
    for (const auto &[stored, what] : runs) {
        PlotFrame *plot = stored ? PlotFrame::OpenStoredRunWindow(parent, std::stoll(what))
                                 : PlotFrame::OpenFileWindow(parent, what);
        if (opened)
            opened->push_back(plot);
    }
    return true;
}
