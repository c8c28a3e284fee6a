// The results-file text from arbitrary state: single-line field texts and result lines that
// each end in CR LF, as the frame hands them over. Every line of the file must end in CR LF,
// the file must stay ASCII when its inputs are, and the result lines must close the file
// unchanged, followed by one CR LF.
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "ResultsFile.h"

namespace {

// One line of text as a text control gives it: no CR or LF; 7-bit when `ascii`.
std::string FieldText(FuzzedDataProvider &fuzz, bool ascii)
{
    std::string text = fuzz.ConsumeRandomLengthString(64);
    std::string kept;
    for (char c : text) {
        if (ascii)
            c = static_cast<char>(c & 0x7F);
        if (c != '\r' && c != '\n')
            kept += c;
    }
    return kept;
}

bool Ascii(const std::string &text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool LinesEndInCrLf(const std::string &text)
{
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fuzz(data, size);
    const bool ascii = fuzz.ConsumeBool();

    qtx::ResultsFileData file;
    file.now.tm_year = fuzz.ConsumeIntegral<int>();
    file.now.tm_mon = fuzz.ConsumeIntegral<int>();
    file.now.tm_mday = fuzz.ConsumeIntegral<int>();
    file.now.tm_hour = fuzz.ConsumeIntegral<int>();
    file.now.tm_min = fuzz.ConsumeIntegral<int>();
    file.now.tm_sec = fuzz.ConsumeIntegral<int>();
    file.channelYActive = fuzz.ConsumeBool();
    file.autoCalibration = fuzz.ConsumeBool();
    file.autoCapacitance = fuzz.ConsumeBool();
    file.calibConstX = fuzz.ConsumeIntegral<uint16_t>();
    file.calibConstY = fuzz.ConsumeIntegral<uint16_t>();
    file.posCapXActive = fuzz.ConsumeBool();
    file.negCapXActive = fuzz.ConsumeBool();
    file.posCapYActive = fuzz.ConsumeBool();
    file.negCapYActive = fuzz.ConsumeBool();
    file.interruptModeChecked = fuzz.ConsumeBool();
    file.measureConfig = fuzz.ConsumeIntegral<uint16_t>();
    file.measureTiming = fuzz.ConsumeIntegral<uint16_t>();
    file.interruptTime = fuzz.ConsumeIntegral<uint16_t>();
    for (std::string *text : {&file.modeTextX, &file.modeTextY, &file.posCapXText, &file.negCapXText,
                              &file.posCapYText, &file.negCapYText, &file.lowerLimitXText,
                              &file.upperLimitXText, &file.lowerLimitYText, &file.upperLimitYText})
        *text = FieldText(fuzz, ascii);
    while (fuzz.remaining_bytes() > 0)
        file.csvResults += FieldText(fuzz, ascii) + "\r\n";

    const std::string text = qtx::BuildResultsFile(file);
    FUZZ_CHECK(LinesEndInCrLf(text));
    if (ascii)
        FUZZ_CHECK(Ascii(text));
    const std::string tail = file.csvResults + "\r\n";
    FUZZ_CHECK(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    // The result lines follow the header row directly.
    const std::string header =
        "MEASUREMENT RESULTS; ChannelX [hex]; ChannelX [pF]; ChannelY [hex]; ChannelY [pF];\r\n";
    FUZZ_CHECK(text.compare(text.size() - tail.size() - header.size(), header.size(), header) == 0);
    return 0;
}
