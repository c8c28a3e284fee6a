// Entry point of the GUI test executables: a real wx application in which the tests build frames
// and dialogs and drive them through real events.
#include <gtest/gtest.h>

#include "WxAppRunner.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return guitest::RunInWxApp(argc, argv, [] { return RUN_ALL_TESTS(); });
}
