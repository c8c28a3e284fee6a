// The reader of the logger's JSON lines, from any bytes.
#include "RunReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzRunReader(data, size, "{");
}
