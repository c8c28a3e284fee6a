// The setup file reader on arbitrary text: no crash, an error names the file and a line, and a
// file that reads is written back ("Save Setup…") into a file that reads to the same fields.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SetupFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const qtx::SetupFileResult read = qtx::ParseSetupText(text, "fuzz.toml");
    if (!read.ok) {
        FUZZ_CHECK(read.error.rfind("fuzz.toml:", 0) == 0);
        FUZZ_CHECK(read.line >= 0);
        return 0;
    }
    const std::string saved = qtx::SetupFileText(read.data);
    const qtx::SetupFileResult again = qtx::ParseSetupText(saved, "saved.toml");
    if (!again.ok)
        std::fprintf(stderr, "%s\n", again.error.c_str());
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(again.data == read.data);
    FUZZ_CHECK(qtx::SetupFileText(again.data) == saved);
    return 0;
}
