/*
 * Checks that a setup survives the trip from SetupFileData to TOML text and back, and that faulty
 * text is reported with its line. SetupFileText produces the text, ParseSetupText reads it under a
 * name that prefixes errors, and WriteSetupFile and ReadSetupFile work on a path instead.
 * Capacitances and calibrations are held as text, not as numbers, so what was typed can come back
 * character for character. Where a read should succeed, the tests stop at a failed ok before they
 * look at the data.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "SetupFile.h"

namespace {

using namespace qtx;

const std::string FIXTURE = std::string(QTX_CORE_FIXTURES_DIR) + "/setup_xy.toml";

// The setup that setup_xy.toml is expected to hold, so the fixture and this function must change
// together. Fields not assigned here keep their defaults, modeTextX and negCapX among them.
SetupFileData FixtureData()
{
    SetupFileData data;
    data.autoCalibration = true;
    data.calibConstXText = "0x081a";
    data.posCapX = {true, "0.900"};
    data.channelYActive = true;
    data.modeTextY = DIFFERENTIAL_MODE_TEXT;
    data.calibConstYText = "2032";
    data.posCapY = {true, "1.8"};
    // A number with a decimal comma is not valid TOML, so a file can hold this value just as a
    // quoted string.
    data.negCapY = {true, "0,36"};
    return data;
}

TEST(SetupFile, ReadsTheExampleFile)
{
    const SetupFileResult result = ReadSetupFile(FIXTURE);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.data == FixtureData());
}

TEST(SetupFile, AbsentKeysKeepTheClearValues)
{
    const SetupFileResult result = ParseSetupText("# nothing set\n", "empty.toml");
    ASSERT_TRUE(result.ok) << result.error;
    // Comparing with a default-constructed value ties absent keys to the struct's own defaults.
    EXPECT_TRUE(result.data == SetupFileData());
    EXPECT_EQ(result.data.modeTextX, "Single-ended");
    EXPECT_EQ(result.data.modeTextY, "");
    EXPECT_EQ(result.data.calibConstYText, "0x0800");
}

// Whatever the page shows comes back unchanged: texts that are no TOML number, quotes,
// backslashes and control characters included.
TEST(SetupFile, RoundTrip)
{
    // Several of these texts would not survive as bare TOML numbers. "+1", for instance, would
    // lose its sign when read as a number, so it has to be quoted.
    SetupFileData odd;
    odd.modeTextX = DIFFERENTIAL_MODE_TEXT;
    odd.channelYActive = true; // no mode chosen for Y
    odd.autoDetermination = true;
    odd.calibConstXText = " 010";
    odd.calibConstYText = "a\"b\\c\td\x7f";
    odd.posCapX = {false, "1,5"};
    // An active row with an empty text must stay active and empty.
    odd.negCapX = {true, ""};
    odd.posCapY = {true, "+1"};
    odd.negCapY = {false, "-0"};
    SetupFileData numbers;
    numbers.posCapX = {true, "11.34"};
    numbers.negCapX = {true, "0.000"};
    numbers.posCapY = {false, "12"};
    numbers.negCapY = {true, "01.5"}; // a leading zero is no TOML number: written as text

    SetupFileData huge; // as a large real number reads: no point, and no 64-bit integer holds it
    huge.posCapX = {true, "188888888888888000000000000000000000000000000000000000000000000000000000000000000000000000000000000"};

    for (const SetupFileData &data : {SetupFileData(), FixtureData(), odd, numbers, huge}) {
        const std::string text = SetupFileText(data);
        const SetupFileResult result = ParseSetupText(text, "round.toml");
        ASSERT_TRUE(result.ok) << result.error << "\n" << text;
        // Whole-struct equality catches a field that the writer leaves out or the reader mixes up,
        // provided its value differs from the default.
        EXPECT_TRUE(result.data == data) << text;
    }
    // The round trip alone cannot tell a bare number from a quoted one, since both read back as
    // the same text; these searches pin down the written form.
    EXPECT_NE(SetupFileText(numbers).find("positive_pf = 11.34\n"), std::string::npos);
    EXPECT_NE(SetupFileText(numbers).find("negative_pf = \"01.5\"\n"), std::string::npos);
    EXPECT_NE(SetupFileText(huge).find("positive_pf = \"188888888888888000"), std::string::npos);
}

TEST(SetupFile, NumbersBecomeTheTextThePageReads)
{
    struct Case {
        const char *value;
        const char *text;
    };
    // Plain decimals keep their spelling, so "0.900" holds its trailing zeros. Forms with an
    // exponent, an underscore or a plus sign are rewritten from the value: 1e-1 becomes 0.1 and
    // +2.0 becomes 2.
    const std::vector<Case> capacitances = {
        {"0.900", "0.900"}, {"1", "1"}, {"-0.5", "-0.5"}, {"1e-1", "0.1"}, {"1_0.5", "10.5"}, {"+2.0", "2"},
    };
    for (const Case &c : capacitances) {
        const SetupFileResult result = ParseSetupText(std::string("[channel_x]\npositive_pf = ") + c.value, "n");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.data.posCapX.text, c.text) << c.value;
    }
    // Hexadecimal keeps its spelling, while octal and underscored integers turn into plain
    // decimal: 0o17 is 8 + 7 = 15.
    const std::vector<Case> calibrations = {{"0x0800", "0x0800"}, {"2048", "2048"}, {"0o17", "15"}, {"1_000", "1000"}};
    for (const Case &c : calibrations) {
        const SetupFileResult result = ParseSetupText(std::string("[channel_y]\ncalibration = ") + c.value, "n");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.data.calibConstYText, c.text) << c.value;
    }
    // Columns count code points: a non-ASCII text before the number on the same line.
    const SetupFileResult inlineTable =
        ParseSetupText("channel_x = { calibration = \"\xc3\xa9\xc3\xa9\", negative_pf = 0.360 }\n", "n");
    ASSERT_TRUE(inlineTable.ok) << inlineTable.error;
    // The two accented letters take four bytes but two columns. Using the column as a byte offset
    // would land two bytes before the number, and keeping the trailing zero of 0.360 depends on
    // finding its source text.
    EXPECT_EQ(inlineTable.data.negCapX.text, "0.360");
}

TEST(SetupFile, ModesOtherThanSingleEndedAreWrittenAsDifferential)
{
    SetupFileData data;
    // The reader refuses unknown modes, so the writer must not pass this text on; mapping it to
    // differential keeps the written file readable.
    data.modeTextX = "something else";
    const SetupFileResult result = ParseSetupText(SetupFileText(data), "m");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.data.modeTextX, DIFFERENTIAL_MODE_TEXT);
}

TEST(SetupFile, BadFilesNameTheLine)
{
    struct Case {
        const char *text;
        int line;
        const char *message; // after "bad.toml:LINE: "
    };
    const std::vector<Case> cases = {
        {"auto_calibration = 1\n", 1, "auto_calibration must be true or false"},
        {"\n[channel_x]\nmode = \"single\"\n", 3, "mode must be \"single-ended\" or \"differential\""},
        {"[channel_x]\nmode = 0\n", 2, "mode must be \"single-ended\" or \"differential\""},
        {"\n\n[channel_x]\nspeed = 3\n", 4, "unknown key \"speed\" in [channel_x]"},
        {"[channel_x]\nactive = true\n", 2, "unknown key \"active\" in [channel_x]"},
        {"colour = \"red\"\n", 1, "unknown key \"colour\""},
        {"# a comment\n[channel_z]\n", 2, "unknown key \"channel_z\""},
        {"channel_y = 5\n", 1, "channel_y must be a table, [channel_y]"},
        {"[channel_y]\nactive = \"yes\"\n", 2, "active must be true or false"},
        {"[channel_x]\ncalibration = 1.5\n", 2, "calibration must be a text such as \"0x0800\" or an integer"},
        {"[channel_y]\nnegative_pf = true\n", 2, "negative_pf must be a number of pF or a text"},
        {"[channel_y]\nnegative_active = 1\n", 2, "negative_active must be true or false"},
        // The earliest line wins, though the keys are visited in name order.
        {"[channel_y]\nmode = 3\nactive = 2\n", 2, "mode must be \"single-ended\" or \"differential\""},
    };
    for (const Case &c : cases) {
        // The second argument is just the label that starts the message; the text itself comes
        // from the first.
        const SetupFileResult result = ParseSetupText(c.text, "bad.toml");
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.line, c.line) << c.text;
        EXPECT_EQ(result.error, "bad.toml:" + std::to_string(c.line) + ": " + c.message) << c.text;
    }

    // Syntax errors come from the parser: the line and its description.
    const std::vector<std::pair<const char *, int>> syntax = {
        {"[channel_x]\nmode = \"single-ended\n", 2},
        {"auto_calibration = true\nauto_calibration = false\n", 2},
        {"[channel_x]\n\nmode = \n", 3},
        {"[channel_x\n", 1},
    };
    for (const auto &[text, line] : syntax) {
        const SetupFileResult result = ParseSetupText(text, "bad.toml");
        EXPECT_FALSE(result.ok) << text;
        EXPECT_EQ(result.line, line) << text;
        // rfind with position 0 can match at the very start alone, so this is a prefix test.
        EXPECT_EQ(result.error.rfind("bad.toml:" + std::to_string(line) + ": ", 0), 0u) << result.error;
        // At least six characters must follow the prefix, which rules out an empty description
        // without tying the test to the parser's wording. The line numbers here have one digit, so
        // the sample prefix has the right length.
        EXPECT_GT(result.error.size(), std::string("bad.toml:1: ").size() + 5) << result.error;
    }
}

TEST(SetupFile, FilesOnDisk)
{
    ScratchDir dir;
    const std::string path = dir.File("bench.toml");
    ASSERT_TRUE(WriteSetupFile(path, FixtureData()).ok);
    const SetupFileResult read = ReadSetupFile(path);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(read.data == FixtureData());

    const SetupFileResult missing = ReadSetupFile(dir.File("none.toml"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.line, 0);
    EXPECT_EQ(missing.error, "Cannot read " + dir.File("none.toml") + ": No such file or directory");
    EXPECT_FALSE(ReadSetupFile(dir.File("")).ok); // a directory
}

} // namespace
