// The program's handler of failed wx assertions: one line on standard error, no box, and the
// program goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/debug.h>

#include "AssertLog.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScratchDir.h"

namespace {

// Standard error into a file for the scope; the test runner's own handler comes back afterwards.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::string &path)
    {
        // Text still buffered goes to the old target before descriptor 2 changes, so the file
        // holds only what is written inside the scope.
        std::fflush(stderr);
        m_saved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStandardError()
    {
        // The same flush in reverse order: what is still buffered must reach the file before
        // descriptor 2 is the runner's again.
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
    }

private:
    int m_saved = -1;
};

void FailAnAssertion()
{
    wxFAIL_MSG("the value is past the gauge's range");
}

} // namespace

TEST(AssertLog, AFailedAssertionIsOneLineOnStandardErrorAndNoWindow)
{
    ScratchDir dir;
    const std::string path = dir.File("stderr");
    const size_t windows = wxTopLevelWindows.size();
    const wxAssertHandler_t runner = wxSetAssertHandler(nullptr);
    wxAssertHandler_t installed = nullptr;
    {
        CapturedStandardError captured(path);
        LogWxAssertions();
        FailAnAssertion();
        FailAnAssertion();
        // One call does two jobs: it hands back the handler that LogWxAssertions left in place,
        // and it restores the runner's before the checks begin.
        installed = wxSetAssertHandler(runner);
    }
    guitest::Pump();
    EXPECT_EQ(installed, &WriteWxAssertion);
    EXPECT_EQ(wxTopLevelWindows.size(), windows) << "a box was shown";
    const std::string text = ReadWholeFile(path);
    // Without any newline, find gives npos, and npos + 1 wraps to 0. The line is then empty, and
    // the prefix check below fails instead of passing on half a line.
    const std::string line = text.substr(0, text.find('\n') + 1);
    EXPECT_EQ(line.rfind("qtx4720: wx assertion failed at ", 0), 0u) << text;
    EXPECT_NE(line.find("test_assert_log.cpp:"), std::string::npos) << text;
    EXPECT_NE(line.find("FailAnAssertion"), std::string::npos) << text;
    EXPECT_NE(line.find("(the value is past the gauge's range)\n"), std::string::npos) << text;
    EXPECT_EQ(text, line + line) << "one line per failure, and the program went on";
}
