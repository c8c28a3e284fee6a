// The board's answers to the setup commands: the calibration constants and the adjust-capacitance
// register words read from an arbitrary IN report, their rows, and the OUT reports built back
// from them.
#include <cstdint>
#include <cstring>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "ReportWords.h"
#include "SetupReports.h"

namespace {

void CheckRows(uint16_t word)
{
    const qtx::RegisterRow positive = qtx::PositiveRow(word);
    const qtx::RegisterRow negative = qtx::NegativeRow(word);
    for (const qtx::RegisterRow &row : {positive, negative}) {
        FUZZ_CHECK(row.steps >= 0 && row.steps <= 63);
        const double pf = qtx::StepsToPf(row.steps);
        FUZZ_CHECK(pf >= 0.0 && pf <= 63 * qtx::PF_PER_STEP + 1e-9);
    }
    // The active rows and the mode bit survive a round trip through the word the frame builds.
    const bool differential = (word & 0x8000) != 0;
    const uint16_t kept = static_cast<uint16_t>(word & (0x8000 | (positive.active ? 0x7F00 : 0) |
                                                        (negative.active ? 0x007F : 0)));
    FUZZ_CHECK(qtx::BuildRegisterWord(differential, positive.active, positive.steps,
                                      negative.active, negative.steps) == kept);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fuzz(data, size);
    uint8_t in[qtx::REPORT_SIZE] = {};
    fuzz.ConsumeData(in, sizeof in);

    for (int offset = 0; offset + 1 < qtx::REPORT_SIZE; ++offset) {
        const uint16_t word = qtx::ReadWord(in, offset);
        FUZZ_CHECK(word == ((in[offset] << 8) | in[offset + 1]));
        uint8_t copy[qtx::REPORT_SIZE];
        std::memcpy(copy, in, sizeof copy);
        qtx::WriteWord(copy, offset, word);
        FUZZ_CHECK(std::memcmp(copy, in, sizeof copy) == 0);
    }
    const uint16_t registerCpx = qtx::ReadWord(in, 0);
    const uint16_t registerCpy = qtx::ReadWord(in, 2);
    CheckRows(registerCpx);
    CheckRows(registerCpy);

    const uint16_t command = fuzz.ConsumeIntegral<uint16_t>();
    const uint32_t modeBits = fuzz.ConsumeIntegral<uint32_t>();
    uint8_t out[qtx::REPORT_SIZE];
    std::memset(out, 0xA5, sizeof out);
    const bool built =
        qtx::BuildSetupReport(out, command, registerCpx, registerCpy, registerCpx, registerCpy, modeBits);
    FUZZ_CHECK(built == (command >= qtx::AUTO_CALIBRATION_X && command <= qtx::SET_CAPACITANCE_XY));
    if (built) {
        FUZZ_CHECK(qtx::ReadWord(out, 0) == command);
    } else {
        for (uint8_t byte : out)
            FUZZ_CHECK(byte == 0xA5);
    }

    // Any bit pattern, NaN and infinities included.
    const uint64_t bits = fuzz.ConsumeIntegral<uint64_t>();
    double pf;
    std::memcpy(&pf, &bits, sizeof pf);
    const int steps = qtx::PfToSteps(pf);
    FUZZ_CHECK(steps >= 0 && steps <= 63);
    return 0;
}
