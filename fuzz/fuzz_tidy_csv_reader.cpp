// The reader of the logger's and the plot export's tidy CSV, from any bytes.
#include "RunFileParseFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzRunFileParse(data, size, "time,elapsed_s,measure,x_raw,x_pf,y_raw,y_pf\n");
}
