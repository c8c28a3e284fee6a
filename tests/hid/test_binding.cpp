/*
 * Checks how a HidFunctions table is filled from a loaded library, and how much of it is bound
 * when a name or the whole library can't be found. The parameterised test opens one library per
 * case, resolves into a fresh table, then compares the result, the non-null pointers and the text
 * on stderr. The remaining tests call through bound pointers, pass a null module and pin down how
 * integer results turn into true or false.
 */
#include <gtest/gtest.h>

#include "HidLibrary.h"

using hid::HidFunctions;

namespace {

struct BindingCase {
    const char *library;
    bool resolves;
    int boundCount; // entry points bound, counted in binding order
};

// Counts non-null pointers wherever they stand, so a stop at the first gap shows only in the
// total: without writeData the count is 2, whereas carrying on past it would give 10.
int CountBoundInOrder(const HidFunctions &f)
{
    const void *slots[] = {
        reinterpret_cast<const void *>(f.findHidDevice),
        reinterpret_cast<const void *>(f.closeDevice),
        reinterpret_cast<const void *>(f.writeData),
        reinterpret_cast<const void *>(f.readData),
        reinterpret_cast<const void *>(f.hidRegisterDeviceNotification),
        reinterpret_cast<const void *>(f.hidUnregisterDeviceNotification),
        reinterpret_cast<const void *>(f.isMyDeviceNotification),
        reinterpret_cast<const void *>(f.setFeature),
        reinterpret_cast<const void *>(f.getOutputReportLength),
        reinterpret_cast<const void *>(f.getInputReportLength),
        reinterpret_cast<const void *>(f.getFeatureReportLength),
    };
    int n = 0;
    for (const void *slot : slots)
        n += slot != nullptr;
    return n;
}

class Binding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(Binding, BindsInOrderAndStopsAtFirstMissing)
{
    const BindingCase &c = GetParam();
    auto module = hid::OpenHidModule(c.library);
    // Ends the case here, so a library that didn't open is reported by name and not as a wrong
    // count further down.
    ASSERT_NE(module, nullptr) << c.library;

    HidFunctions f;
    ::testing::internal::CaptureStderr();
    const bool ok = hid::ResolveHidFunctions(module.get(), f);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(ok, c.resolves);
    EXPECT_EQ(f.AllBound(), c.resolves);
    EXPECT_EQ(CountBoundInOrder(f), c.boundCount);
    EXPECT_EQ(err, c.resolves ? "" : "Error: Cannot get address of function.\n");
}

INSTANTIATE_TEST_SUITE_P(Libraries, Binding,
                         ::testing::Values(BindingCase{HIDTEST_COMPLETE, true, 11},
                                           // findHidDevice and closeDevice come before writeData.
                                           BindingCase{HIDTEST_NO_WRITE, false, 2},
                                           // the last name in the order is the missing one.
                                           BindingCase{HIDTEST_NO_FEATURE, false, 10}));

TEST(Binding, BoundFunctionsAreTheLibrarys)
{
    auto module = hid::OpenHidModule(HIDTEST_COMPLETE);
    HidFunctions f;
    // Has to be an ASSERT, because the next lines call through the pointers and a null one would
    // crash the test run.
    ASSERT_TRUE(hid::ResolveHidFunctions(module.get(), f));
    EXPECT_TRUE(hid::IsTrue(f.findHidDevice(0x03EB, 0x2013)));
    // One off the product ID that matches, so a function that ignored its arguments would be
    // noticed.
    EXPECT_FALSE(hid::IsTrue(f.findHidDevice(0x03EB, 0x2014)));
    EXPECT_EQ(f.getInputReportLength(), 8);
}

TEST(Binding, MissingLibraryFailsWithTheMessage)
{
    EXPECT_EQ(hid::LoadHidLibrary("NoSuchBoardLibrary"), nullptr);
    HidFunctions f;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(hid::ResolveHidFunctions(nullptr, f));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Cannot get address of function.\n");
    EXPECT_EQ(CountBoundInOrder(f), 0);
}

TEST(Binding, OnlyTheLowestByteOfAResultCounts)
{
    EXPECT_FALSE(hid::IsTrue(0));
    // The low byte of 0x100 is 0x00, so it counts as false although the int is nonzero; 0x1FF
    // below ends in 0xFF and counts as true.
    EXPECT_FALSE(hid::IsTrue(0x100));
    EXPECT_FALSE(hid::IsTrue(0x7FFFFF00));
    EXPECT_TRUE(hid::IsTrue(1));
    EXPECT_TRUE(hid::IsTrue(0x1FF));
    EXPECT_TRUE(hid::IsTrue(-1));
}

} // namespace
