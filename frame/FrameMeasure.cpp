/*
 * Runs the Measure page: its fields are gathered as texts, checked as one form and handed to the
 * engine, which does the measuring. Nothing here waits for a run. Log text and the end of a run
 * come back through OnReading and OnRunEnded, which the engine calls because the frame is
 * registered as its listener. Stopping takes the same route, so the final status normally appears
 * only once the engine reports the end.
 */
#include "FrameQTX4720.h"

#include "CoreText.h"

#include "MeasureStatus.h"
#include "Seams.h"
#include "ValueChecks.h"

// The two groups of fields exclude each other. Switching off only disables the interrupt fields,
// so typed limits are still there when the mode is ticked again, while the interrupt time is set
// back to its default on every tick.
void FrameQTX4720::OnInterruptMode(wxCommandEvent &)
{
    wxTextCtrl *normalFields[] = {m_textNumMeasurements, m_textStartupTime, m_textMeasureInterval, m_textAverage};
    if (m_checkInterruptMode->GetValue()) {
        m_textInterruptTime->Enable(true);
        m_textInterruptTime->SetValue(wxString::Format(wxT("%d"), qtx::INTERRUPT_TIME_DEFAULT_MS));
        m_textLowerLimitX->Enable(true);
        m_textUpperLimitX->Enable(true);
        if (m_checkChannelY->GetValue()) {
            m_textLowerLimitY->Enable(true);
            m_textUpperLimitY->Enable(true);
        }
        for (wxTextCtrl *field : normalFields)
            field->Enable(false);
    } else {
        for (wxTextCtrl *field : {m_textInterruptTime, m_textLowerLimitX, m_textUpperLimitX, m_textLowerLimitY,
                                  m_textUpperLimitY})
            field->Enable(false);
        for (wxTextCtrl *field : normalFields)
            field->Enable(true);
    }
}

// Disabled fields are read like the others, with whatever text they hold. SaveResults uses these
// texts too, so a saved file takes the page as it stands at saving, not as it was at Start.
qtx::MeasurePage FrameQTX4720::MeasurePageTexts() const
{
    qtx::MeasurePage page;
    page.numMeasurements = ToCore(m_textNumMeasurements->GetValue());
    page.startupTime = ToCore(m_textStartupTime->GetValue());
    page.measureInterval = ToCore(m_textMeasureInterval->GetValue());
    page.average = ToCore(m_textAverage->GetValue());
    page.interruptMode = m_checkInterruptMode->GetValue();
    page.interruptTime = ToCore(m_textInterruptTime->GetValue());
    page.lowerLimitX = ToCore(m_textLowerLimitX->GetValue());
    page.upperLimitX = ToCore(m_textUpperLimitX->GetValue());
    page.lowerLimitY = ToCore(m_textLowerLimitY->GetValue());
    page.upperLimitY = ToCore(m_textUpperLimitY->GetValue());
    return page;
}

void FrameQTX4720::OnStart(wxCommandEvent &)
{
    // While Confirm's automatic steps run the setup is not settled yet.
    if (m_busy)
        return;
    // A choice without a selection passes an empty text, as mode Y does right after connecting,
    // when channel Y is off.
    const qtx::MeasureFormResult form = qtx::CheckMeasureForm(
        MeasurePageTexts(), m_engine->Setup().loaded, m_engine->Measuring(), m_checkChannelY->GetValue(),
        ToCore(m_choiceModeX->GetStringSelection()), ToCore(m_choiceModeY->GetStringSelection()),
        m_engine->Settings());
    // What the checks passed is stored even when a later one stops the start: the results file
    // shows it.
    m_engine->StoreSettings(form.settings);
    switch (form.outcome) {
    case qtx::MeasureFormOutcome::StatusFailure:
        m_textStatus->SetValue(FromCore(form.failure));
        return;
    case qtx::MeasureFormOutcome::LimitOrder:
        CurrentSeams().messageBox(FromCore(form.failure), qtx::MESSAGE_CAPTION, wxOK | wxCENTRE);
        return;
    case qtx::MeasureFormOutcome::Normal:
        // The start-up time is a due time in the engine: the window stays live meanwhile.
        m_engine->StartNormal(form.normal);
        m_textStatus->SetValue(FromCore(qtx::StartStatusText(false)));
        return;
    case qtx::MeasureFormOutcome::Interrupt: {
        // The order must match form.limitTexts: lower X, upper X, lower Y, upper Y. An entry
        // without a value leaves its field as typed.
        wxTextCtrl *fields[4] = {m_textLowerLimitX, m_textUpperLimitX, m_textLowerLimitY, m_textUpperLimitY};
        for (size_t i = 0; i < 4; ++i)
            if (form.limitTexts[i])
                fields[i]->SetValue(FromCore(*form.limitTexts[i]));
        m_engine->StartInterrupt(form.interrupt);
        m_textStatus->SetValue(FromCore(qtx::StartStatusText(true)));
        return;
    }
    }
}

void FrameQTX4720::OnStop(wxCommandEvent &)
{
    PerformStop();
}

// Without a run the engine has no end to report, so the status is written directly.
void FrameQTX4720::PerformStop()
{
    // The run ends at the engine's next point between two exchanges; its end shows the texts.
    if (m_engine->Measuring())
        m_engine->RequestStop();
    else
        ShowStopped();
}

void FrameQTX4720::ShowStopped()
{
    m_textStatus->SetValue(FromCore(qtx::StopStatusText(m_checkInterruptMode->GetValue(), m_engine->MeasureCount(),
                                                        m_engine->MeasureTarget())));
}

void FrameQTX4720::OnReset(wxCommandEvent &)
{
    const std::pair<wxTextCtrl *, const wxChar *> defaults[] = {{m_textNumMeasurements, wxT("1")},
                                                                {m_textStartupTime, wxT("0")},
                                                                {m_textMeasureInterval, wxT("0")},
                                                                {m_textAverage, wxT("1")}};
    for (const auto &field : defaults) {
        field.first->SetValue(field.second);
        field.first->Enable(true);
    }
    // SetValue sends no checkbox event, so OnInterruptMode does not run and both groups of fields
    // are switched by hand here.
    m_checkInterruptMode->SetValue(false);
    for (wxTextCtrl *field : {m_textInterruptTime, m_textLowerLimitX, m_textUpperLimitX, m_textLowerLimitY,
                              m_textUpperLimitY}) {
        field->Enable(false);
        field->Clear();
    }
    // The shown log and the engine's results are separate stores. Saving writes the engine's, so
    // clearing just one would make window and file disagree.
    m_textResults->Clear();
    m_engine->ClearResults();
    m_textStatus->SetValue(qtx::STATUS_RESET);
}

void FrameQTX4720::OnReading(const qtx::Reading &, const std::string &logText)
{
    if (!logText.empty())
        m_textResults->AppendText(FromCore(logText));
}

// ShowStopped comes first because it writes the same status field; the other way round it would
// overwrite the no-agreement message.
void FrameQTX4720::OnRunEnded(qtx::RunEnd end)
{
    ShowStopped();
    if (end == qtx::RunEnd::NoAgreement)
        m_textStatus->SetValue(qtx::STATUS_NO_AGREEMENT);
}
