// File names are bytes: a name with spaces, non-ASCII letters or bytes that are no UTF-8 at all is
// used as the file system spells it wherever it enters the window (the command line, and the
// file dialogs of Save To File, Save Setup, Load Setup, Open Results and the Run History's
// Export), under the "C" locale as under UTF-8. What cannot be shown is shown with U+FFFD.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FileNames.h"
#include "FrameHarness.h"
#include "FrameOpen.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "PlotFrame.h"
#include "RunHistory.h"
#include "ScratchDir.h"
#include "TextFormat.h"
#include "TidyFormats.h"

using qtx::ShowableUtf8;

extern char **environ;

struct RunHistoryTestAccess {
    static void ExportOnlyRun(CRunHistoryFrame *history, int format)
    {
        history->m_listRuns->SelectRow(0);
        history->m_choiceFormat->SetSelection(format);
        guitest::Click(history->m_buttonExport);
    }
};

namespace {

const std::vector<std::string> NAMES = {"plain data.csv", "M\xc3\xa4\xc3\x9f \xc3\xbc data.csv", "caf\xe9 data.csv"};
const char *const LOCALES[] = {"C", "C.UTF-8"};

class Locale {
public:
    explicit Locale(const char *name) : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~Locale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool Ok() const { return m_ok; }

private:
    std::string m_saved;
    bool m_ok = false;
};

void FireMenuItem(wxFrame &f, const wxString &label)
{
    const int id = f.GetMenuBar()->FindMenuItem(wxT("File"), label);
    ASSERT_NE(id, wxNOT_FOUND) << label;
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&f);
    f.ProcessWindowEvent(event);
}

void WaitForLoad(PlotFrame &plot)
{
    for (int i = 0; i < 5000 && plot.Loading(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        plot.PollWorkers();
    }
    ASSERT_FALSE(plot.Loading());
}

PlotFrame *NewestPlot()
{
    PlotFrame *plot = nullptr;
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *candidate = dynamic_cast<PlotFrame *>(window); candidate && !candidate->IsBeingDeleted())
            plot = candidate;
    return plot;
}

std::string Messages(const FrameHarness &h)
{
    std::string all;
    for (const MessageRecord &m : h.m_messages)
        all += m.message.utf8_string() + "\n";
    return all;
}

} // namespace

TEST(FileNames, ShownWithReplacementCharactersOnlyWhereTheyAreNoUtf8)
{
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain data.csv", "plain data.csv"},
        {"M\xc3\xa4\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x88", "M\xc3\xa4\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x88"},
        {"caf\xe9.csv", "caf\xef\xbf\xbd.csv"},
        {"\xc0\xaf overlong", "\xef\xbf\xbd\xef\xbf\xbd overlong"},
        {"\xed\xa0\x80 surrogate", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd surrogate"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf4\x90\x80\x80 past the last code point", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd past the last code point"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ShowableUtf8(c.bytes), c.shown) << c.bytes;
        EXPECT_EQ(ShowableText(c.bytes).utf8_string(), c.shown) << c.bytes;
    }
}

// The toolkit's options stay for wx; everything else is taken as it is, bytes and all.
TEST(FileNames, ProgramArgumentsLeaveOnlyTheToolkitsOptionsToWx)
{
    std::vector<std::string> given = {"qtx4720", "a b.csv", "--display", ":1", "caf\xe9.csv", "--name=x",
                                      "--run", "5", "--g-fatal-warnings", "--displayed.csv"};
    std::vector<char *> argv;
    for (std::string &argument : given)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(given.size());
    const std::vector<std::string> taken = TakeProgramArguments(argc, argv.data());
    EXPECT_EQ(taken, (std::vector<std::string>{"a b.csv", "caf\xe9.csv", "--run", "5", "--displayed.csv"}));
    ASSERT_EQ(argc, 5);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + argc),
              (std::vector<std::string>{"qtx4720", "--display", ":1", "--name=x", "--g-fatal-warnings"}));
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
}

// Every way a name enters the window, for each name, under both locales: the file written has
// exactly that name, reading it back finds it, and no box tells of a problem.
TEST(FileNames, EveryDialogAndTheCommandLineUseTheNamesBytes)
{
    for (const char *locale : LOCALES) {
        for (const std::string &name : NAMES) {
            SCOPED_TRACE(std::string(locale) + " " + ShowableUtf8(name));
            Locale scoped(locale);
            ASSERT_TRUE(scoped.Ok());
            ScratchDir dir;
            FrameHarness h;
            TestFrame &f = ConfirmSetup(h);
            StartNormal(f, "4", "1");
            TickUntilStopped(f);

            const std::string results = dir.File("results " + name);
            h.m_nextPath = results;
            guitest::Click(f.m_buttonSaveToFile);
            EXPECT_NE(ReadWholeFile(results).find("MEASUREMENT RESULTS"), std::string::npos);

            const std::string setup = dir.File("setup " + name);
            h.m_nextPath = setup;
            FireMenuItem(f, wxT("Save Setup\u2026"));
            EXPECT_NE(ReadWholeFile(setup).find("[channel_x]"), std::string::npos);
            FireMenuItem(f, wxT("Load Setup\u2026"));

            // The run in tidy CSV from the Run History, then opened from the menu and the command line.
            const std::string tidy = dir.File(name);
            h.m_nextPath = tidy;
            RunHistoryTestAccess::ExportOnlyRun(f.ShowRunHistory(), 1);
            ASSERT_NE(ReadWholeFile(tidy).find("time"), std::string::npos) << Messages(h);

            FireMenuItem(f, wxT("Open Results\u2026"));
            PlotFrame *fromMenu = NewestPlot();
            ASSERT_NE(fromMenu, nullptr);
            WaitForLoad(*fromMenu);
            std::vector<PlotFrame *> opened;
            std::string problem;
            ASSERT_TRUE(OpenFromCommandLine(&f, {tidy}, problem, &opened));
            ASSERT_EQ(opened.size(), 1u);
            WaitForLoad(*opened[0]);
            for (PlotFrame *plot : {fromMenu, opened[0]}) {
                ASSERT_EQ(plot->Model().SeriesCount(), 1u) << Messages(h);
                EXPECT_EQ(plot->Model().Series(0).Size(), 4u);
                EXPECT_EQ(plot->GetTitle().utf8_string(), "QTX4720 Plot \xe2\x80\x94 " + ShowableUtf8(name));
                plot->Destroy();
            }
            EXPECT_TRUE(h.m_messages.empty()) << Messages(h);
            guitest::Pump();
        }
    }
}

// A name that cannot be written is named in the box, with replacement characters, not dropped.
TEST(FileNames, AFailureNamesTheFileAsItCanBeShown)
{
    Locale scoped("C");
    ASSERT_TRUE(scoped.Ok());
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = h.Connect();
    h.m_nextPath = dir.File("gone/caf\xe9.csv");
    guitest::Click(f.m_buttonSaveToFile);
    ASSERT_EQ(h.m_messages.size(), 1u);
    EXPECT_EQ(h.m_messages[0].message.utf8_string(),
              "Cannot write " + ShowableUtf8(dir.File("gone/caf\xe9.csv")) + ": No such file or directory");
}

// The program itself, started as a user would under LC_ALL=C: each file named on its command line
// is opened by its own bytes (the kernel reports the open), and nothing on standard error tells of
// a dropped argument or a failed assertion.
TEST(FileNames, TheProgramOpensEachNameOnItsCommandLine)
{
    ScratchDir dir;
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    std::map<int, std::string> waiting;
    std::vector<std::string> args = {QTX_WINDOW_PROGRAM};
    for (const std::string &name : NAMES) {
        const std::string path = dir.File(name);
        qtx::Reading reading;
        reading.measure = 1;
        reading.utcMs = 1'780'000'000'000;
        std::ofstream(path, std::ios::binary) << qtx::TidyCsvHeader() << qtx::TidyCsvRow(reading);
        waiting[inotify_add_watch(watch, path.c_str(), IN_OPEN)] = name;
        args.push_back(path);
    }
    const std::string err = dir.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The simulated board by name, as the demo gives it: the program's own search path is not
    // followed from inside a sanitizer's dlopen.
    std::vector<std::string> env = {"LC_ALL=C", std::string("LD_LIBRARY_PATH=") + QTX_SIM_LIBRARY_DIR};
    for (char **e = environ; *e; ++e) {
        const std::string variable(*e);
        if (variable.rfind("LC_", 0) != 0 && variable.rfind("LANG", 0) != 0 &&
            variable.rfind("LD_LIBRARY_PATH=", 0) != 0)
            env.push_back(variable);
    }
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QTX_WINDOW_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Bounded only so that a broken build cannot hang the suite; the condition ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0)
            continue;
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            waiting.erase(event->wd);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(watch);
    for (const auto &[wd, name] : waiting)
        ADD_FAILURE() << "never opened: " << ShowableUtf8(name);
    const std::string errors = ReadWholeFile(err);
    EXPECT_EQ(errors.find("couldn't be converted"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("assert"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("must be called before gtk_init"), std::string::npos) << errors;
}
