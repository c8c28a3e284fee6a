// The parser of the logger's and the plot export's tidy CSV, from any bytes.
#include "RunFileParseFuzz.h"
#include "TidyFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzRunFileParse(data, size, qtx::TidyCsvHeader());
}
