#include "FrameQTX4720.h"

#include "CoreText.h"

#include <wx/filedlg.h>
#include <wx/file.h>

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
    Seams &seams = CurrentSeams();
    const wxString defaultName = FromCore(qtx::DefaultResultsFileName(ToTm(seams.now())));
    wxString path;
    // Unlike a plain save dialog this one asks before replacing an existing file.
    if (!seams.chooseFile(this, wxT("Choose file name"), defaultName, wxT("*.csv"),
                          wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path))
        return;

    qtx::ResultsFileData data;
    data.now = ToTm(seams.now());
    data.channelYActive = m_channelYActive;
    data.autoCalibration = m_autoCalibration;
    data.autoCapacitance = m_autoCapacitance;
    data.calibConstX = m_calibConstX;
    data.calibConstY = m_calibConstY;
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
    data.measureConfig = m_measureConfig;
    data.measureTiming = m_measureTiming;
    data.interruptTime = m_interruptTime;
    // The result lines are written straight from m_csvResults below, not copied in here.

    // The adjust capacitances pass through the shared scratch value, as the setup does.
    for (const wxTextCtrl *field : {m_textPosCapX, m_textNegCapX, m_textPosCapY, m_textNegCapY})
        m_parsedDouble = qtx::ParseDoubleText(ToCore(field->GetValue()));

    const std::string head = qtx::BuildResultsFileHead(data);
    wxFile file;
    // Failures are reported by wxFile through the log ("can't create file", "can't write").
    if (!file.Create(path, true, wxS_DEFAULT))
        return;
    const std::string *pieces[] = {&head, &m_csvResults, &qtx::RESULTS_FILE_TAIL};
    for (const std::string *piece : pieces)
        file.Write(piece->data(), piece->size());
    file.Close();
}
