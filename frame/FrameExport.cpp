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
    wxString path;
    // Unlike a plain save dialog this one asks before replacing an existing file.
    if (!seams.chooseFile(this, wxT("Choose file name"), defaultName, wxT("*.csv"),
                          wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path))
        return false;

    const qtx::SetupState &setup = m_engine->Setup();
    const qtx::MeasureSettings &settings = m_engine->Settings();
    qtx::ResultsFileData data;
    data.now = ToTm(seams.now());
    data.channelYActive = setup.channelYActive;
    data.autoCalibration = setup.autoCalibration;
    data.autoCapacitance = setup.autoCapacitance;
    data.calibConstX = setup.calibConstX;
    data.calibConstY = setup.calibConstY;
    data.modeTextX = ToCore(m_choiceModeX->GetStringSelection());
    data.modeTextY = ToCore(m_choiceModeY->GetStringSelection());
    data.posCapXActive = m_checkPosCapX->GetValue();
    data.posCapXText = ToCore(m_textPosCapX->GetValue());
    data.negCapXActive = m_checkNegCapX->GetValue();
    data.negCapXText = ToCore(m_textNegCapX->GetValue());
    data.posCapYActive = m_checkPosCapY->GetValue();
    data.posCapYText = ToCore(m_textPosCapY->GetValue());
    data.negCapYActive = m_checkNegCapY->GetValue();
    data.negCapYText = ToCore(m_textNegCapY->GetValue());
    data.interruptModeChecked = m_checkInterruptMode->GetValue();
    data.lowerLimitXText = ToCore(m_textLowerLimitX->GetValue());
    data.upperLimitXText = ToCore(m_textUpperLimitX->GetValue());
    data.lowerLimitYText = ToCore(m_textLowerLimitY->GetValue());
    data.upperLimitYText = ToCore(m_textUpperLimitY->GetValue());
    data.measureConfig = settings.measureConfig;
    data.measureTiming = settings.measureTiming;
    data.interruptTime = settings.interruptTime;

    // Written whole or not at all: on a full disk the file that was there stays as it was, and
    // the results stay here for another try. The result lines are written without a copy.
    const std::string head = qtx::BuildResultsFileHead(data);
    const qtx::FileResult written = qtx::WriteFileAtomically(
        ToCore(path), {head, m_engine->CsvResults(), qtx::RESULTS_FILE_TAIL}, *seams.fileCalls);
    if (!written.ok) {
        ShowError(FromCore(written.Message()));
        return false;
    }
    m_engine->MarkSaved();
    return true;
}
