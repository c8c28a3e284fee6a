// The window's run store: every run recorded as it happens from the store's own thread, a store
// that cannot be used told once in a box, the interrupted runs of earlier sessions told once at
// start, and File > Run History.
#include "FrameQTX4720.h"

#include <mutex>

#include "CoreText.h"
#include "RunHistory.h"
#include "RunQueries.h"
#include "RunRecorder.h"
#include "Seams.h"
#include "StoreSchema.h"
#include "StoreWriter.h"

// The window's side of the store: the recorder that keeps its runs, and the interrupted runs of
// earlier sessions, asked once on the writer's thread.
struct StoreLink {
    StoreLink(qtx::Engine &engine, qtx::EngineClock &clock, qtx::RunStartFields fields)
        : engine(engine), path(qtx::store::DefaultStorePath()),
          recorder(engine, clock, path, qtx::store::FrontEnd::Window, std::move(fields)), writer(recorder.Writer())
    {
        engine.AddListener(&recorder);
    }
    ~StoreLink() { engine.RemoveListener(&recorder); }

    qtx::Engine &engine;
    std::string path;
    // Filled on the writer's thread; declared before the recorder (which owns the writer) so
    // they outlive its last job.
    std::mutex mutex;
    bool interruptedReady = false;
    std::vector<qtx::store::StoredRun> interrupted;
    qtx::RunRecorder recorder;
    qtx::store::StoreWriter &writer;
};

namespace {

wxString InterruptedText(const std::vector<qtx::store::StoredRun> &runs)
{
    wxString text = runs.size() == 1
                        ? wxString(wxT("A run did not end: the program stopped while it was measuring."))
                        : wxString::Format(wxT("%zu runs did not end: the program stopped while they were measuring."),
                                           runs.size());
    for (const qtx::store::StoredRun &run : runs)
        text += wxString::Format(wxT("\n  started %s (%lld readings kept)"), LocalTimeText(run.startedUtcMs),
                                 static_cast<long long>(run.readings));
    return text + wxT("\n\nOpen the Run History?");
}

} // namespace

void FrameQTX4720::AttachStore()
{
    m_store = std::make_shared<StoreLink>(*m_engine, *CurrentSeams().clock, [this] {
        return qtx::BuildResultsFileData(SetupPageTexts(), MeasurePageTexts(), m_engine->Setup(),
                                         m_engine->Settings(), std::tm{});
    });
    StoreLink *link = m_store.get();
    // Opened and asked on the writer's thread: a slow home directory never holds up the window.
    link->writer.OpenEarly();
    link->writer.Post([link](qtx::store::Db *db) {
        std::vector<qtx::store::StoredRun> runs;
        qtx::store::RunQueries queries;
        if (db && queries.Use(*db, link->path))
            queries.InterruptedRuns(runs);
        std::lock_guard<std::mutex> lock(link->mutex);
        link->interrupted = std::move(runs);
        link->interruptedReady = true;
    });
}

void FrameQTX4720::PollStore()
{
    if (!m_store)
        return;
    StoreLink &link = *m_store;
    if (std::optional<std::string> failure = link.writer.TakeFailure())
        CurrentSeams().messageBox(FromCore(*failure) +
                                      wxT("\n\nRuns are not kept in the run store now; the results stay in the "
                                          "window for Save To File."),
                                  wxT("QTX4720"), wxOK | wxICON_WARNING);
    std::vector<qtx::store::StoredRun> interrupted;
    {
        std::lock_guard<std::mutex> lock(link.mutex);
        if (!link.interruptedReady)
            return;
        link.interruptedReady = false;
        interrupted.swap(link.interrupted);
    }
    if (interrupted.empty())
        return;
    std::vector<int64_t> ids;
    for (const qtx::store::StoredRun &run : interrupted)
        ids.push_back(run.id);
    // Never asked again for these runs, whatever the answer.
    const std::string path = link.path;
    link.writer.Post([path, ids](qtx::store::Db *db) {
        qtx::store::RunQueries queries;
        if (db && queries.Use(*db, path))
            queries.MarkNoticed(ids);
    });
    if (CurrentSeams().messageBox(InterruptedText(interrupted), wxT("QTX4720"), wxYES_NO | wxICON_QUESTION) == wxYES)
        ShowRunHistory(ids);
}

void FrameQTX4720::FlushStore()
{
    if (m_store)
        m_store->writer.Flush();
}

CRunHistoryFrame *FrameQTX4720::ShowRunHistory(const std::vector<int64_t> &select)
{
    const std::string path = m_store ? m_store->path : qtx::store::DefaultStorePath();
    // The runs written so far are all in the store before it is read.
    FlushStore();
    if (!m_runHistory) {
        m_runHistory = new CRunHistoryFrame(this, path);
        m_runHistory->Reload(select);
        m_runHistory->Show();
    } else {
        m_runHistory->Reload(select.empty() ? m_runHistory->SelectedRunIds() : select);
        m_runHistory->Raise();
    }
    return m_runHistory;
}

void FrameQTX4720::OnMenuRunHistory(wxCommandEvent &)
{
    ShowRunHistory();
}
