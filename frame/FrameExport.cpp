#include "FrameQTX4720.h"

#include "CoreText.h"

#include <wx/filedlg.h>

#include "NumberParse.h"
#include "ResultsFile.h"
#include "Seams.h"

namespace {

std::tm ToTm(const wxDateTime &when)
{
    const wxDateTime::Tm t = when.GetTm();
    std::tm out{};
    out.tm_year = t.year - 1900;
    out.tm_mon = static_cast<int>(t.mon);
    out.tm_mday = t.mday;
    out.tm_hour = t.hour;
    out.tm_min = t.min;
    out.tm_sec = t.sec;
    return out;
}

} // namespace

void FrameQTX4720::OnSaveToFile(wxCommandEvent &)
{
    SaveResults();
}

bool FrameQTX4720::SaveResults()
{
    Seams &seams = CurrentSeams();
    const wxString defaultName = FromCore(qtx::DefaultResultsFileName(ToTm(seams.now())));
    std::string path;
    // Unlike a plain save dialog this one asks before replacing an existing file.
    if (!seams.chooseFile(this, wxT("Choose file name"), defaultName, wxT("*.csv"),
                          wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path))
        return false;

    const qtx::ResultsFileData data = qtx::BuildResultsFileData(SetupPageTexts(), MeasurePageTexts(),
                                                                m_engine->Setup(), m_engine->Settings(),
                                                                ToTm(seams.now()));

    // Written whole or not at all: on a full disk the file that was there stays as it was, and
    // the results stay here for another try. The result lines are written without a copy.
    const std::string head = qtx::BuildResultsFileHead(data);
    const qtx::FileResult written = qtx::WriteFileAtomically(
        path, {head, m_engine->CsvResults(), qtx::RESULTS_FILE_TAIL}, *seams.fileCalls);
    if (!written.ok) {
        ShowError(FromCore(written.Message()));
        return false;
    }
    m_engine->MarkSaved();
    return true;
}
