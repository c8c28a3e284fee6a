// Entry point of the GUI test executables: a real wx application in which the tests build frames
// and dialogs and drive them through real events. A failed wx assertion is a fault: it fails the
// test that was running, or the whole executable when no test was running.
#include <atomic>
#include <cstdio>

#include <gtest/gtest.h>

#include "WxAppRunner.h"

namespace {

std::atomic<int> g_assertsOutsideTests{0};

void FailOnAssert(const wxString &file, int line, const wxString &func, const wxString &cond, const wxString &msg)
{
    const std::string where = file.utf8_string();
    const std::string text = "wx assertion failed in " + func.utf8_string() + ": " + cond.utf8_string() +
                             (msg.empty() ? std::string() : " (" + msg.utf8_string() + ")");
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ADD_FAILURE_AT(where.c_str(), line) << text;
    } else {
        ++g_assertsOutsideTests;
        std::fprintf(stderr, "%s:%d: %s\n", where.c_str(), line, text.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int rc = guitest::RunInWxApp(argc, argv, [] {
        wxSetAssertHandler(FailOnAssert);
        return RUN_ALL_TESTS();
    });
    if (g_assertsOutsideTests > 0 && rc == 0) {
        std::fprintf(stderr, "%d wx assertion(s) failed outside any test\n", g_assertsOutsideTests.load());
        rc = 1;
    }
    return rc;
}
