// The hidraw report-descriptor parser on arbitrary bytes: no crash, no read outside the buffer
// (libFuzzer hands over an exactly sized heap copy), and lengths a report can really have.
#include <cstdint>

#include "FuzzCheck.h"
#include "ReportDescriptor.h"

namespace {

bool Plausible(int length)
{
    // A report with data counts its report-ID byte too.
    return length == 0 || (length >= 2 && length <= atusbhid::MAX_REPORT_BYTES + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    atusbhid::ReportLengths lengths;
    const bool ok = atusbhid::ParseReportDescriptor(data, size, lengths);
    FUZZ_CHECK(Plausible(lengths.input) && Plausible(lengths.output) && Plausible(lengths.feature));

    // A prefix that parses declares no more than the whole descriptor would.
    if (ok && size > 0) {
        atusbhid::ReportLengths prefix;
        if (atusbhid::ParseReportDescriptor(data, size - 1, prefix)) {
            FUZZ_CHECK(prefix.input <= lengths.input);
            FUZZ_CHECK(prefix.output <= lengths.output);
            FUZZ_CHECK(prefix.feature <= lengths.feature);
        }
    }
    return 0;
}
