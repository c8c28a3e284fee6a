// File > "Save Setup…" and "Load Setup…": the Setup page's fields in the setup file the headless
// logger reads with --setup.
#include "FrameQTX4720.h"

#include "CoreText.h"

#include <wx/filedlg.h>

#include "Seams.h"
#include "SetupFile.h"

namespace {

const wxChar *const SETUP_DEFAULT_NAME = wxT("QTX4720_Setup.toml");
const wxChar *const SETUP_WILDCARD = wxT("*.toml");

void SelectMode(wxChoice *choice, const std::string &modeText)
{
    if (modeText.empty() || !choice->SetStringSelection(FromCore(modeText)))
        choice->SetSelection(wxNOT_FOUND);
}

} // namespace

void FrameQTX4720::ShowSetupPage(const qtx::SetupFileData &page)
{
    // What the page's own handlers do runs after each change, so the enabled states follow as if
    // the user had made it; a mode change empties its negative row, so the rows come last.
    m_checkAutoCalibration->SetValue(page.autoCalibration);
    m_checkAutoDetermination->SetValue(page.autoDetermination);
    m_checkChannelX->SetValue(true);
    ApplyChannelX();
    SelectMode(m_choiceModeX, page.modeTextX);
    ApplyModeX();
    m_checkChannelY->SetValue(page.channelYActive);
    SelectMode(m_choiceModeY, page.modeTextY);
    ApplyChannelY();
    ApplyModeY();
    m_textCalibConstX->SetValue(FromCore(page.calibConstXText));
    m_textCalibConstY->SetValue(FromCore(page.calibConstYText));
    ApplyAutoCalibration();
    // Unchecked, the channel switches above have already enabled the rows as the modes allow.
    if (page.autoDetermination)
        ApplyAutoDetermination();
    const struct {
        wxCheckBox *active;
        wxTextCtrl *text;
        const qtx::AdjustRowText &shown;
    } rows[4] = {{m_checkPosCapX, m_textPosCapX, page.posCapX},
                 {m_checkNegCapX, m_textNegCapX, page.negCapX},
                 {m_checkPosCapY, m_textPosCapY, page.posCapY},
                 {m_checkNegCapY, m_textNegCapY, page.negCapY}};
    for (const auto &row : rows) {
        row.active->SetValue(row.shown.active);
        row.text->SetValue(FromCore(row.shown.text));
        row.text->Enable(row.shown.active && row.active->IsEnabled());
    }
}

void FrameQTX4720::OnMenuSaveSetup(wxCommandEvent &)
{
    std::string path;
    if (!CurrentSeams().chooseFile(this, wxT("Save Setup"), SETUP_DEFAULT_NAME, SETUP_WILDCARD,
                                   wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path))
        return;
    const qtx::FileResult written = qtx::WriteSetupFile(path, SetupPageTexts());
    if (!written.ok)
        ShowError(FromCore(written.Message()));
}

void FrameQTX4720::OnMenuLoadSetup(wxCommandEvent &)
{
    // Confirm's automatic steps write into these fields while they run.
    if (m_busy)
        return;
    std::string path;
    if (!CurrentSeams().chooseFile(this, wxT("Load Setup"), wxEmptyString, SETUP_WILDCARD,
                                   wxFD_OPEN | wxFD_FILE_MUST_EXIST, path))
        return;
    const qtx::SetupFileResult loaded = qtx::ReadSetupFile(path);
    if (!loaded.ok) {
        ShowError(FromCore(loaded.error));
        return;
    }
    // Only the fields: the user looks at them and presses Confirm.
    ShowSetupPage(loaded.data);
}
