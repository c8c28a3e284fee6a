// The parser of the logger's JSON lines, from any bytes.
#include "RunFileParseFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzRunFileParse(data, size, "{");
}
