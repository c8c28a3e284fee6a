// The parser of the results file of Save To File and the logger's qtx format, from any bytes.
#include "ResultsFile.h"
#include "RunFileParseFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzRunFileParse(data, size, std::string(qtx::RESULTS_FILE_FIRST_LINE) + "\r\n");
}
