// libqtx4720 through its public header only, against the simulated board's library loaded by
// path, with real time (10 readings at interval 0 take 0.7 s). Every call of a test's board
// goes to the board library's trace (QTX4720_TRACE, set by CTest), so a test can tell what was
// sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <vector>

#include "ScratchDir.h"
#include "qtx4720.h"

namespace {

// Lines of the trace that name `function`.
int TraceCount(const std::string &function)
{
    const char *path = std::getenv("QTX4720_TRACE");
    // -1 tells a run without a trace from a trace that does not name the function, which gives 0.
    if (!path)
        return -1;
    std::ifstream trace(path);
    std::string line;
    int count = 0;
    // The spaces on both sides keep a longer name that merely contains `function` from being
    // counted.
    while (std::getline(trace, line))
        if (line.find(" " + function + " ") != std::string::npos)
            ++count;
    return count;
}

// Takes over a text the library allocated: copies it, frees the original and returns the copy, so
// the pointer passed in must not be used again. Null becomes an empty string.
std::string Take(char *text)
{
    std::string copy = text ? text : "";
    qtx4720_free(text);
    return copy;
}

// Everything after the date and time lines.
std::string AfterTime(const std::string &file)
{
    size_t at = 0;
    // Each pass moves `at` just behind the next CR LF, so three lines are skipped. With one-letter
    // lines a, b, c and d, `at` goes 0, 3, 6, 9 and the result starts at d.
    for (int line = 0; line < 3 && at != std::string::npos; ++line)
        at = file.find("\r\n", at) + 2;
    return file.substr(at);
}

// Opens a board of its own for each test and holds a setup and a measure with the library's
// defaults, which tests change before they send or start. Runs are gathered in m_runs and freed at
// the end, so a test must not free them itself.
class Board : public ::testing::Test {
protected:
    void SetUp() override
    {
        // There is no board yet to ask for the error, so the text is read with a null handle.
        ASSERT_EQ(qtx4720_open(QTX_SIM_LIBRARY, nullptr, &m_board), QTX4720_OK) << qtx4720_error(nullptr);
        qtx4720_setup_init(&m_setup);
        qtx4720_measure_init(&m_measure);
        // Recording is off unless a test turns it on, and those that do also name a store file in
        // m_dir.
        m_measure.store = 0;
    }
    void TearDown() override
    {
        // The runs go before the board they were started on.
        for (qtx4720_run *run : m_runs)
            qtx4720_run_free(run);
        qtx4720_close(m_board);
    }
    // Sends a setup that must be taken.
    void Setup(int yMode = QTX4720_MODE_OFF)
    {
        // m_setup keeps its values between calls, so a second Setup in one test sends whatever was
        // changed before it. A failed ASSERT in here leaves this helper only; the test itself goes
        // on.
        m_setup.y_mode = yMode;
        ASSERT_EQ(qtx4720_send_setup(m_board, &m_setup), QTX4720_OK) << qtx4720_error(m_board);
    }
    // Measures `count` readings to the end and hands back the run, which the fixture still owns.
    // `expected` is the code the call must return. A run is kept for freeing whatever the code
    // was, because a call that fails may still deliver one; without one the result is null.
    qtx4720_run *Measure(int count, qtx4720_reading_callback callback = nullptr, void *user = nullptr,
                         int expected = QTX4720_OK)
    {
        m_measure.count = count;
        qtx4720_run *run = nullptr;
        EXPECT_EQ(qtx4720_run_measure(m_board, &m_measure, callback, user, &run), expected) << qtx4720_error(m_board);
        if (run)
            m_runs.push_back(run);
        return run;
    }

    qtx4720_board *m_board = nullptr;
    qtx4720_setup m_setup;
    qtx4720_measure m_measure;
    // Tests that call a start or watch function directly must add their run here, or it is not
    // freed.
    std::vector<qtx4720_run *> m_runs;
    ScratchDir m_dir;
};

TEST(Version, FunctionAgreesWithTheHeader)
{
    // The header's macros are fixed when the test is compiled and the functions answer from the
    // library in use, so a mismatch shows that the two do not belong together.
    EXPECT_EQ(qtx4720_version(), static_cast<unsigned>(QTX4720_VERSION));
    EXPECT_STREQ(qtx4720_version_str(), QTX4720_VERSION_STR);
}

TEST(Open, FailuresNameWhatWasTriedAndLeaveNoHandle)
{
    struct Case {
        const char *library;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/libAtUsbHid.so", QTX4720_ERROR_LIBRARY, "Could not load: /nonexistent/libAtUsbHid.so"},
        // A library that loads but is no board library.
        {"libm.so.6", QTX4720_ERROR_LIBRARY, "Could not get USB HID library functions addresses from libm.so.6"},
    };
    for (const Case &c : cases) {
        // Starts as a pointer that is not null (its own address), so the null check below proves
        // that the failed open wrote to it.
        qtx4720_board *board = reinterpret_cast<qtx4720_board *>(&board);
        EXPECT_EQ(qtx4720_open(c.library, nullptr, &board), c.code) << c.library;
        EXPECT_EQ(board, nullptr);
        EXPECT_EQ(qtx4720_error(nullptr), c.message);
    }
    // With no place to put the handle, even a library that loads is refused.
    EXPECT_EQ(qtx4720_open(QTX_SIM_LIBRARY, nullptr, nullptr), QTX4720_ERROR_ARGUMENT);
}

TEST_F(Board, RefusedSetupFieldIsNamedAndNothingIsSent)
{
    struct Case {
        const char *what;
        void (*change)(qtx4720_setup &);
        std::string message;
    };
    // Each case makes one change to a fresh setup, so the message can come from that field alone.
    // Two values are there for the way they could slip through: 1LL << 40 becomes 0, a valid
    // constant, if it is cut to 32 bits before the check, and NAN makes every less-than or
    // greater-than comparison false, so a plain test for "too small or too big" would accept it.
    const Case cases[] = {
        {"calibration out of range", [](qtx4720_setup &s) { s.given = QTX4720_GIVEN_X_CALIB; s.x_calib = 4096; },
         "x_calib: Violation: CalibX must be between 0 and 4095!"},
        {"calibration beyond 32 bits",
         [](qtx4720_setup &s) { s.given = QTX4720_GIVEN_X_CALIB; s.x_calib = 1LL << 40; },
         "x_calib: Violation: CalibX must be between 0 and 4095!"},
        {"Y calibration out of range",
         [](qtx4720_setup &s) { s.y_mode = QTX4720_MODE_SE; s.given = QTX4720_GIVEN_Y_CALIB; s.y_calib = -1; },
         "y_calib: Violation: CalibY must be between 0 and 4095!"},
        {"capacitance out of range", [](qtx4720_setup &s) { s.given = QTX4720_GIVEN_X_POS; s.x_pos = 11.5; },
         "x_pos: Violation: Positive Capacitance Channel X must be between 0.000 and 11.340 pF!"},
        {"capacitance NaN",
         [](qtx4720_setup &s) { s.x_mode = QTX4720_MODE_DIFF; s.given = QTX4720_GIVEN_X_NEG; s.x_neg = NAN; },
         "x_neg: Violation: Negative Capacitance Channel X must be between 0.000 and 11.340 pF!"},
        {"negative row of a single-ended channel",
         [](qtx4720_setup &s) { s.given = QTX4720_GIVEN_X_NEG; s.x_neg = 1.0; },
         "x_neg: needs x_mode differential: a single-ended channel has no negative adjust capacitance"},
        {"Y row without channel Y", [](qtx4720_setup &s) { s.given = QTX4720_GIVEN_Y_POS; s.y_pos = 1.0; },
         "y_pos: needs channel Y: set y_mode"},
        {"constant beside auto calibration",
         [](qtx4720_setup &s) { s.auto_calibration = 1; s.given = QTX4720_GIVEN_X_CALIB; s.x_calib = 2048; },
         "x_calib: not with auto_calibration: the board determines the calibration constants"},
        {"row beside auto adjust",
         [](qtx4720_setup &s) { s.auto_adjust = 1; s.given = QTX4720_GIVEN_X_POS; s.x_pos = 1.0; },
         "x_pos: not with auto_adjust: the board determines the adjust capacitances"},
        {"unknown mode", [](qtx4720_setup &s) { s.x_mode = 7; },
         "x_mode: must be QTX4720_MODE_SE or QTX4720_MODE_DIFF (\"se\" or \"diff\")"},
    };
    // Taken after the board was opened, so whatever opening wrote is not held against the refused
    // setups.
    const int writes = TraceCount("writeData");
    for (const Case &c : cases) {
        qtx4720_setup setup;
        qtx4720_setup_init(&setup);
        c.change(setup);
        EXPECT_EQ(qtx4720_send_setup(m_board, &setup), QTX4720_ERROR_ARGUMENT) << c.what;
        EXPECT_EQ(qtx4720_error(m_board), c.message) << c.what;
    }
    EXPECT_EQ(TraceCount("writeData"), writes);
    // Nothing was loaded: a run cannot start.
    qtx4720_run *run = nullptr;
    // m_measure is valid here, so the refusal comes from the board having no setup and the code is
    // STATE, not ARGUMENT.
    EXPECT_EQ(qtx4720_start_measure(m_board, &m_measure, &run), QTX4720_ERROR_STATE);
    EXPECT_STREQ(qtx4720_error(m_board), "Failure: Measurement could not start - no Setup data!");
    EXPECT_EQ(run, nullptr);
}

TEST_F(Board, RefusedRunFieldIsNamedWithStartsText)
{
    // A setup must be loaded first, or the starts below would be refused for the lack of it before
    // their fields mattered.
    Setup();
    struct Case {
        void (*change)(qtx4720_measure &);
        std::string message;
    };
    // Most cases step just over a limit. In the third one count 2 and average 3 are each within
    // range and fail only together; the error is then put on average.
    const Case cases[] = {
        {[](qtx4720_measure &m) { m.count = 4096; },
         "count: Violation: Number of Measurements must be between 1 and 4095!"},
        {[](qtx4720_measure &m) { m.average = 16; }, "average: Violation: Average must be between 1 and 15!"},
        {[](qtx4720_measure &m) { m.count = 2, m.average = 3; },
         "average: Failure: Number of Measurements have to be bigger or equal Average!"},
        {[](qtx4720_measure &m) { m.interval = -1; }, "interval: Violation: Time Intervall must be between 0 and 255!"},
        {[](qtx4720_measure &m) { m.startup = 256; }, "startup: Violation: StartUp Time must be between 0 and 255!"},
    };
    // Counted after Setup, whose own writes are therefore not part of the comparison at the end.
    const int writes = TraceCount("writeData");
    for (const Case &c : cases) {
        qtx4720_measure measure = m_measure;
        c.change(measure);
        qtx4720_run *run = nullptr;
        EXPECT_EQ(qtx4720_start_measure(m_board, &measure, &run), QTX4720_ERROR_ARGUMENT);
        EXPECT_EQ(qtx4720_error(m_board), c.message);
    }
    struct WatchCase {
        void (*change)(qtx4720_watch &);
        std::string message;
    };
    // The last case relies on the Setup above leaving channel Y off: a Y limit marked as given
    // then has no channel to belong to.
    const WatchCase watches[] = {
        {[](qtx4720_watch &w) { w.x_low = -2.5; }, "x_low: Violation: X Low Limits must be between -2.000 and 2.000 pF!"},
        {[](qtx4720_watch &w) { w.x_low = 0.5, w.x_high = 0.1; }, "x_low: Channel X: Lower Limit is bigger than Upper Limit!"},
        {[](qtx4720_watch &w) { w.interrupt_time = 599; },
         "interrupt_time: Violation: Interrupt Time must be between 600 and 1000!"},
        {[](qtx4720_watch &w) { w.given = QTX4720_GIVEN_Y_LOW; }, "y_low: needs channel Y: set y_mode in the setup"},
    };
    for (const WatchCase &c : watches) {
        qtx4720_watch watch;
        qtx4720_watch_init(&watch);
        // A valid window from -0.5 to 0.5 is the starting point, so each change brings in a single
        // fault. The second case turns the window round, with 0.5 as the lower and 0.1 as the
        // upper limit.
        watch.x_low = -0.5;
        watch.x_high = 0.5;
        c.change(watch);
        qtx4720_run *run = nullptr;
        EXPECT_EQ(qtx4720_start_watch(m_board, &watch, &run), QTX4720_ERROR_ARGUMENT);
        EXPECT_EQ(qtx4720_error(m_board), c.message);
    }
    EXPECT_EQ(TraceCount("writeData"), writes);
}

// What Collect gathers, passed to it as the user pointer. With stopAfter 0 it never stops the run;
// with any other value `board` must be set as well.
struct Seen {
    std::vector<qtx4720_reading> readings;
    size_t stopAfter = 0;
    qtx4720_board *board = nullptr;
};

int Collect(const qtx4720_reading *reading, void *user)
{
    Seen &seen = *static_cast<Seen *>(user);
    // Stored as a copy, so the test can compare the readings after the callback has returned.
    seen.readings.push_back(*reading);
    // Equality, not "at least", makes the stop go out once, from inside the callback of that very
    // reading.
    if (seen.stopAfter && seen.readings.size() == seen.stopAfter)
        qtx4720_stop(seen.board);
    return 0;
}

TEST_F(Board, SeriesGivesEveryReadingToTheCallbackTheRunAndItsResultsFile)
{
    // Y is differential while X keeps its default, single-ended, so the two channels can be told
    // apart in the scaling and in the file.
    Setup(QTX4720_MODE_DIFF);
    m_measure.average = 2;
    Seen seen;
    qtx4720_run *run = Measure(10, Collect, &seen);
    ASSERT_NE(run, nullptr);
    EXPECT_STREQ(qtx4720_run_end(run), "complete");
    ASSERT_EQ(qtx4720_run_count(run), 5u); // averaged in pairs
    ASSERT_EQ(seen.readings.size(), 5u);
    std::vector<qtx4720_reading> results(5);
    // Asks for nine with room for five: the library must stop at the results there are, or it
    // would write past the vector.
    ASSERT_EQ(qtx4720_run_results(run, 0, 9, results.data()), 5u);
    for (int i = 0; i < 5; ++i) {
        // Each result carries the number of the last reading averaged into it: 2, 4, 6, 8 and 10.
        EXPECT_EQ(results[i].measure, 2 * (i + 1));
        EXPECT_EQ(results[i].kind, QTX4720_READING_RESULT);
        EXPECT_TRUE(results[i].has_y);
        EXPECT_EQ(results[i].x_raw, seen.readings[i].x_raw);
        // Raw 2048 is 0 pF. A raw value of 2548 is 500 above it, which makes 1.0 pF on X here and
        // 0.5 pF on Y, whose divisor is twice as large.
        EXPECT_NEAR(results[i].x_pf, (static_cast<int>(results[i].x_raw) - 2048) / 500.0, 1e-9);
        EXPECT_NEAR(results[i].y_pf, (static_cast<int>(results[i].y_raw) - 2048) / 1000.0, 1e-9);
    }
    std::vector<double> xPf(5), yPf(5);
    std::vector<uint16_t> xRaw(5);
    // Value-initialised, so the columns not asked for are null.
    qtx4720_columns columns{};
    columns.x_pf = xPf.data();
    columns.y_pf = yPf.data();
    columns.x_raw = xRaw.data();
    // Starting at result 1, four of the five are left although ten are asked for. Index 0 of a
    // column is therefore results[1], and index 3 is results[4].
    ASSERT_EQ(qtx4720_run_columns(run, 1, 10, &columns), 4u);
    EXPECT_EQ(xPf[0], results[1].x_pf);
    EXPECT_EQ(xRaw[3], results[4].x_raw);

    char *text = nullptr;
    size_t length = 0;
    ASSERT_EQ(qtx4720_run_results_file(run, &text, &length), QTX4720_OK);
    const std::string file = Take(text);
    EXPECT_EQ(file.size(), length);
    EXPECT_EQ(file.rfind("QTX4720 v1.0\r\n", 0), 0u);
    EXPECT_NE(file.find("Sensor mode:;Single-ended;Differential\r\n"), std::string::npos);
    EXPECT_NE(file.find("Number of Measurements;10\r\nStartUp Time[s];0\r\nMeasure Interval[s];0\r\nAverage;2\r\n"),
              std::string::npos);
    char line[120];
    // The expected line is built from the last result itself. A raw value of 2548 with 1 pF would
    // read 0x09f4; 1.000, so hex digits, padding and decimals are all checked.
    std::snprintf(line, sizeof line, "Measure 0010:; 0x%04x; %.3f; 0x%04x; %.3f; \r\n", results[4].x_raw, results[4].x_pf,
                  results[4].y_raw, results[4].y_pf);
    EXPECT_NE(file.find(line), std::string::npos) << file;
    EXPECT_EQ(file.substr(file.size() - 4), "\r\n\r\n");
    // The fixture turned recording off, so the run has no id in a store.
    EXPECT_EQ(qtx4720_run_id(run), 0);

    // A second run's file holds its own results only.
    qtx4720_run *second = Measure(2);
    EXPECT_EQ(qtx4720_run_count(second), 1u);
    ASSERT_EQ(qtx4720_run_results_file(second, &text, nullptr), QTX4720_OK);
    EXPECT_EQ(Take(text).find("Measure 0010"), std::string::npos);
}

TEST_F(Board, StopFromTheCallbackOrAnotherThreadEndsTheRunBetweenExchanges)
{
    Setup();
    Seen seen;
    seen.board = m_board;
    // The series is far longer than three readings, so a count of exactly 3 shows that the stop
    // took effect before the next one.
    seen.stopAfter = 3;
    qtx4720_run *run = Measure(4095, Collect, &seen);
    EXPECT_STREQ(qtx4720_run_end(run), "stopped");
    EXPECT_EQ(qtx4720_run_count(run), 3u);
    // The baseline for the waiting run below, which must end without reading anything from the
    // board.
    const int reads = TraceCount("readData");

    // Another thread, while the run waits out a Measure Interval of 240 s before its first reading.
    m_measure.interval = 255;
    m_measure.count = 3;
    qtx4720_run *waiting = nullptr;
    ASSERT_EQ(qtx4720_start_measure(m_board, &m_measure, &waiting), QTX4720_OK);
    m_runs.push_back(waiting);
    // Set just before the wait begins, so the stop may arrive shortly before the wait or during
    // it. Both must end the run, because it was started already; a stop before the start would be
    // lost.
    std::atomic<bool> inWait{false};
    std::thread stopper([&] {
        while (!inWait)
            std::this_thread::yield();
        qtx4720_stop(m_board);
    });
    inWait = true;
    EXPECT_EQ(qtx4720_wait(m_board, -1, nullptr, nullptr), QTX4720_OK);
    // Joined before the checks, so the stopper's call has returned before the test sends its next
    // stop.
    stopper.join();
    EXPECT_STREQ(qtx4720_run_end(waiting), "stopped");
    EXPECT_EQ(qtx4720_run_count(waiting), 0u);
    EXPECT_EQ(TraceCount("readData"), reads);
    // A stop with no run going on does not touch the next run.
    qtx4720_stop(m_board);
    // Without this the next run would wait out the long interval too.
    m_measure.interval = 0;
    EXPECT_STREQ(qtx4720_run_end(Measure(2)), "complete");
}

TEST_F(Board, WaitReturnsAfterEachReadingAndStartRefusesASecondRun)
{
    Setup();
    m_measure.count = 3;
    qtx4720_run *run = nullptr;
    ASSERT_EQ(qtx4720_start_measure(m_board, &m_measure, &run), QTX4720_OK);
    m_runs.push_back(run);
    qtx4720_run *second = nullptr;
    // The refusals must leave the first run alone: it is still waited for below and has to end as
    // complete.
    EXPECT_EQ(qtx4720_start_measure(m_board, &m_measure, &second), QTX4720_ERROR_STATE);
    EXPECT_STREQ(qtx4720_error(m_board), "Failure: Measurement is still running could not start another!");
    EXPECT_EQ(qtx4720_send_setup(m_board, &m_setup), QTX4720_ERROR_STATE);
    std::vector<size_t> counts;
    int code = 1;
    // 1 means the run goes on. Of the three readings the first two return 1 and the last one ends
    // the run with OK, so the counts seen are 1 and 2.
    while ((code = qtx4720_wait(m_board, 1000, nullptr, nullptr)) == 1)
        counts.push_back(qtx4720_run_count(run));
    EXPECT_EQ(code, QTX4720_OK);
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2}));
    EXPECT_STREQ(qtx4720_run_end(run), "complete");
    // Waiting again after the end returns at once with the same code.
    EXPECT_EQ(qtx4720_wait(m_board, -1, nullptr, nullptr), QTX4720_OK);
}

TEST_F(Board, WatchEndsAtTheDetectionOrItsTimeout)
{
    // The simulated board's channel X stands at about 2.3 pF.
    m_setup.given = QTX4720_GIVEN_X_CALIB;
    // A given constant instead of the default, so that the results file can be checked for it.
    m_setup.x_calib = 0x0ABC;
    Setup();
    qtx4720_watch watch;
    qtx4720_watch_init(&watch);
    // The watch has a store switch of its own; the one the fixture cleared belongs to the measure.
    watch.store = 0;
    watch.x_low = -0.5;
    watch.x_high = 0.5;
    qtx4720_run *run = nullptr;
    // At about 2.3 pF channel X is far above the upper limit of 0.5, so the watch ends with a
    // detection. That is also why the file below lists the lower limit as not active.
    ASSERT_EQ(qtx4720_run_watch(m_board, &watch, nullptr, nullptr, &run), QTX4720_OK);
    m_runs.push_back(run);
    EXPECT_STREQ(qtx4720_run_end(run), "detection");
    ASSERT_EQ(qtx4720_run_count(run), 1u);
    qtx4720_reading detection{};
    ASSERT_EQ(qtx4720_run_results(run, 0, 1, &detection), 1u);
    EXPECT_EQ(detection.kind, QTX4720_READING_DETECTION);
    EXPECT_EQ(detection.hit, QTX4720_HIT_X);
    // A detection is a result without a measurement number, and 0 stands for that.
    EXPECT_EQ(detection.measure, 0);
    char *text = nullptr;
    ASSERT_EQ(qtx4720_run_results_file(run, &text, nullptr), QTX4720_OK);
    const std::string file = Take(text);
    EXPECT_NE(file.find("Calibration Constant:;0x0abc;\r\n"), std::string::npos);
    EXPECT_NE(file.find("Interrupt Mode;enable\r\nInterrupt Time;600 ms\r\nLower Interrupt Limit;-0.500 pF; not active"),
              std::string::npos)
        << file;

    // A window the readings stay in: the timeout ends it as stopped, the watch readings counted.
    watch.x_low = -2.0;
    watch.x_high = 2.0;
    watch.timeout_ms = 1500;
    // Replaces the calibration bit instead of adding to it, so only the capacitance counts as
    // given. About 2.3 pF less 2.34 pF leaves roughly -0.04 pF, well inside the window.
    m_setup.given = QTX4720_GIVEN_X_POS;
    m_setup.x_pos = 2.34; // brings channel X near 0 pF
    Setup();
    Seen seen;
    qtx4720_run *quiet = nullptr;
    ASSERT_EQ(qtx4720_run_watch(m_board, &watch, Collect, &seen, &quiet), QTX4720_OK);
    m_runs.push_back(quiet);
    EXPECT_STREQ(qtx4720_run_end(quiet), "stopped");
    // Watch readings are no results: they show in the total and reach the callback, but the run's
    // count stays 0.
    EXPECT_EQ(qtx4720_run_count(quiet), 0u);
    EXPECT_GT(qtx4720_run_readings_total(quiet), 0u);
    ASSERT_FALSE(seen.readings.empty());
    EXPECT_EQ(seen.readings.back().kind, QTX4720_READING_WATCH);
    EXPECT_EQ(seen.readings.size(), qtx4720_run_readings_total(quiet));
}

TEST_F(Board, RecordedRunReadsBackFromTheStoreAsMeasured)
{
    const std::string path = m_dir.File("runs.sqlite");
    Setup(QTX4720_MODE_SE);
    m_measure.store = 1;
    // Points into `path`, which must therefore live and stay unchanged while m_measure is in use.
    m_measure.store_path = path.c_str();
    qtx4720_run *run = Measure(6);
    const long long id = qtx4720_run_id(run);
    // An id above 0 means the run's row was written; if not, the failure text says why.
    ASSERT_GT(id, 0) << qtx4720_run_store_failure(run);
    EXPECT_STREQ(qtx4720_run_store_failure(run), "");

    qtx4720_store *store = nullptr;
    ASSERT_EQ(qtx4720_store_open(path.c_str(), &store), QTX4720_OK) << qtx4720_error(nullptr);
    size_t total = 0;
    // Without a buffer and with capacity 0 the call still reports how many runs there are.
    ASSERT_EQ(qtx4720_store_runs(store, nullptr, 0, &total), QTX4720_OK);
    ASSERT_EQ(total, 1u);
    qtx4720_run_info info{};
    ASSERT_EQ(qtx4720_store_runs(store, &info, 1, &total), QTX4720_OK);
    EXPECT_EQ(info.id, id);
    EXPECT_STREQ(info.end, "complete");
    EXPECT_STREQ(info.state, "ended");
    EXPECT_STREQ(info.front_end, "cli");
    EXPECT_STREQ(info.mode, "normal");
    EXPECT_EQ(info.channel_y, 1);
    EXPECT_EQ(info.results, 6);
    EXPECT_EQ(std::string(info.started).size(), 24u);

    std::vector<double> measured(6), stored(6), storedY(6);
    std::vector<int32_t> numbers(6);
    qtx4720_columns columns{};
    columns.x_pf = measured.data();
    ASSERT_EQ(qtx4720_run_columns(run, 0, 6, &columns), 6u);
    // Pointed at another vector before the store is read, so that `measured` keeps the run's own
    // values.
    columns.x_pf = stored.data();
    columns.y_pf = storedY.data();
    columns.measure = numbers.data();
    size_t read = 0;
    ASSERT_EQ(qtx4720_store_read(store, id, 6, &columns, &read), QTX4720_OK);
    EXPECT_EQ(read, 6u);
    // Exact equality of doubles on purpose: the store must give back the same values, not rounded
    // ones.
    EXPECT_EQ(stored, measured);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    // Fewer than there are: only as many as asked for.
    ASSERT_EQ(qtx4720_store_read(store, id, 2, &columns, &read), QTX4720_OK);
    EXPECT_EQ(read, 2u);

    char *measuredFile = nullptr;
    char *storedFile = nullptr;
    ASSERT_EQ(qtx4720_run_results_file(run, &measuredFile, nullptr), QTX4720_OK);
    ASSERT_EQ(qtx4720_store_results_file(store, id, &storedFile, nullptr), QTX4720_OK);
    // Compared without the opening lines that hold the date and time. Take also frees both texts.
    EXPECT_EQ(AfterTime(Take(storedFile)), AfterTime(Take(measuredFile)));

    // The store holds a single run, so the next id cannot exist. The message must name both the id
    // and the file.
    EXPECT_EQ(qtx4720_store_read(store, id + 1, 6, &columns, &read), QTX4720_ERROR_NO_RUN);
    EXPECT_EQ(qtx4720_store_error(store), "There is no run " + std::to_string(id + 1) + " in " + path);
    EXPECT_EQ(qtx4720_store_run_info(store, 0, &info), QTX4720_ERROR_NO_RUN);
    qtx4720_store_close(store);
}

TEST_F(Board, StoreThatCannotBeUsedCostsTheRunNothing)
{
    const std::string blocker = m_dir.File("file");
    // A regular file where the path needs a directory makes the store impossible to create,
    // whatever rights the user running the test has.
    std::ofstream(blocker) << "x";
    const std::string path = blocker + "/runs.sqlite";
    Setup();
    m_measure.store = 1;
    m_measure.store_path = path.c_str();
    qtx4720_run *run = Measure(2);
    // The measurement is complete with both results; the trouble shows only in the id and in the
    // failure text.
    EXPECT_STREQ(qtx4720_run_end(run), "complete");
    EXPECT_EQ(qtx4720_run_count(run), 2u);
    EXPECT_EQ(qtx4720_run_id(run), 0);
    // rfind from position 0 tests for a prefix. The reason after it is left open.
    EXPECT_EQ(std::string(qtx4720_run_store_failure(run)).rfind("Run store " + path + ": ", 0), 0u)
        << qtx4720_run_store_failure(run);
}

TEST(Store, MissingFileHoldsNoRunsAndJunkIsRefused)
{
    ScratchDir dir;
    qtx4720_store *store = nullptr;
    ASSERT_EQ(qtx4720_store_open(dir.File("none.sqlite").c_str(), &store), QTX4720_OK);
    // Not 0 to begin with, so the check below proves that the call set it.
    size_t total = 7;
    EXPECT_EQ(qtx4720_store_runs(store, nullptr, 0, &total), QTX4720_OK);
    EXPECT_EQ(total, 0u);
    qtx4720_store_close(store);

    // A FIFO or a directory where the file belongs is refused at once (a FIFO would block).
    const std::string fifo = dir.File("fifo.sqlite");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An empty name gives the scratch directory itself.
    for (const std::string &odd : {fifo, dir.File("")}) {
        store = nullptr;
        EXPECT_EQ(qtx4720_store_open(odd.c_str(), &store), QTX4720_ERROR_STORE) << odd;
        EXPECT_EQ(qtx4720_error(nullptr), "Run store " + odd + ": not a regular file");
    }

    const std::string junk = dir.File("junk.sqlite");
    // Large enough to be read as a database, but it does not start with SQLite's header.
    std::ofstream(junk) << std::string(4096, 'j');
    store = nullptr;
    EXPECT_EQ(qtx4720_store_open(junk.c_str(), &store), QTX4720_ERROR_STORE);
    EXPECT_EQ(store, nullptr);
    EXPECT_NE(std::string(qtx4720_error(nullptr)).find(junk), std::string::npos) << qtx4720_error(nullptr);
}

TEST(Statistics, SampleDeviationAndNothingToReport)
{
    const double values[] = {1.0, 2.0, 3.0};
    qtx4720_stats s{};
    qtx4720_statistics(values, 3, &s);
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.mean, 2.0);
    // The squared deviations 1, 0 and 1 add up to 2, divided by n - 1 = 2 this is 1. Dividing by n
    // would give about 0.816.
    EXPECT_DOUBLE_EQ(s.std, 1.0);
    EXPECT_DOUBLE_EQ(s.p2p, 2.0);
    qtx4720_statistics(values, 1, &s);
    // With one value n - 1 is 0, so there is no deviation to give; NaN says so where 0 would claim
    // a perfect series.
    EXPECT_TRUE(std::isnan(s.std));
    qtx4720_statistics(nullptr, 0, &s);
    EXPECT_EQ(s.count, 0);
    EXPECT_TRUE(std::isnan(s.mean));
}

// Run with a scenario that pulls the board 1 s after the library is loaded.
TEST(BoardLost, RunKeepsWhatWasMeasuredAndTheNextSetupFindsNoBoard)
{
    // Without the scenario the board stays connected and the run would go on to its full count.
    if (!std::getenv("QTX4720_SIM_SCENARIO"))
        GTEST_SKIP() << "needs the unplugging scenario (see CMakeLists.txt)";
    qtx4720_board *board = nullptr;
    ASSERT_EQ(qtx4720_open(QTX_SIM_LIBRARY, nullptr, &board), QTX4720_OK) << qtx4720_error(nullptr);
    qtx4720_setup setup;
    qtx4720_setup_init(&setup);
    ASSERT_EQ(qtx4720_send_setup(board, &setup), QTX4720_OK);
    qtx4720_measure measure;
    qtx4720_measure_init(&measure);
    // At about 70 ms each, 4095 readings take over four and a half minutes, so the board is gone
    // long before the series could be complete.
    measure.count = 4095;
    measure.store = 0;
    qtx4720_run *run = nullptr;
    EXPECT_EQ(qtx4720_run_measure(board, &measure, nullptr, nullptr, &run), QTX4720_ERROR_BOARD_LOST);
    EXPECT_STREQ(qtx4720_error(board), "the board was lost during the run");
    // The call failed and still hands over the run, with the results from before the loss; the
    // caller has to free it.
    ASSERT_NE(run, nullptr);
    EXPECT_STREQ(qtx4720_run_end(run), "board-lost");
    EXPECT_GT(qtx4720_run_count(run), 0u);
    EXPECT_LT(qtx4720_run_count(run), 4095u);
    qtx4720_run_free(run);
    // The handle outlives the board: it still answers, with NO_BOARD, and still has to be closed.
    EXPECT_EQ(qtx4720_send_setup(board, &setup), QTX4720_ERROR_NO_BOARD);
    qtx4720_close(board);
}

} // namespace
