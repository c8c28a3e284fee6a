// The reader of the results file of Save To File and the logger's qtx format, from any bytes.
#include "RunFileParseFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzRunFileParse(data, size, "QTX4720 v1.0\r\n");
}
