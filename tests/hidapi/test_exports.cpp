// The built libAtUsbHid.so, loaded as the program loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Kept as a set, so the order of the symbols in the library does not matter when the two are
// compared.
const std::set<std::string> ENTRY_POINTS = {
    "findHidDevice", "closeDevice", "writeData", "readData",
    "getInputReportLength", "getOutputReportLength", "getFeatureReportLength", "setFeature",
    "hidRegisterDeviceNotification", "hidUnregisterDeviceNotification", "isMyDeviceNotification"};

// Defined names of the dynamic symbol table, as nm -D --defined-only lists them.
bool DefinedDynamicSymbols(const std::string &file, std::set<std::string> &names)
{
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened gives an empty image, which the size check turns
    // away.
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (image.size() < sizeof header)
        return false;
    // Headers and symbols are copied out instead of being read through a cast pointer, so their
    // alignment within the image does not matter.
    std::memcpy(&header, image.data(), sizeof header);
    // The section table has to end within the image before it is copied; the count is widened to
    // 64 bits for the product.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shoff + uint64_t(header.e_shnum) * sizeof(Elf64_Shdr) > image.size())
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr &section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        // For a dynamic symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr &strings = sections[section.sh_link];
        if (section.sh_offset + section.sh_size > image.size() ||
            strings.sh_offset + strings.sh_size > image.size())
            return false;
        // The condition leaves out an incomplete entry at the end of the table.
        for (uint64_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof symbol);
            // An undefined symbol is an import, not something the library offers. This also skips
            // the reserved entry at index 0, which has no name.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) == STT_SECTION ||
                symbol.st_name >= strings.sh_size)
                continue;
            const char *name = image.data() + strings.sh_offset + symbol.st_name;
            // The length is limited to what is left of the string section, in case a name has no
            // terminator.
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
        return true;
    }
    return false;
}

TEST(Exports, ExactlyTheElevenEntryPoints)
{
    std::set<std::string> names;
    ASSERT_TRUE(DefinedDynamicSymbols(QTX_HIDAPI_LIBRARY, names)) << QTX_HIDAPI_LIBRARY;
    // Equality catches both a missing entry point and an internal symbol that has become visible.
    EXPECT_EQ(names, ENTRY_POINTS);
}

TEST(Exports, LoadedLibraryAnswersWithoutABoard)
{
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not at a later call.
    void *handle = dlopen(QTX_HIDAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const std::string &name : ENTRY_POINTS)
        EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;

    auto find = reinterpret_cast<int (*)(unsigned, unsigned)>(dlsym(handle, "findHidDevice"));
    auto close = reinterpret_cast<void (*)()>(dlsym(handle, "closeDevice"));
    auto read = reinterpret_cast<int (*)(unsigned char *)>(dlsym(handle, "readData"));
    auto inLength = reinterpret_cast<int (*)()>(dlsym(handle, "getInputReportLength"));
    auto registerNotification = reinterpret_cast<int (*)(void *)>(dlsym(handle, "hidRegisterDeviceNotification"));
    auto isMine = reinterpret_cast<int (*)(unsigned long)>(dlsym(handle, "isMyDeviceNotification"));
    // Stops the test on a null pointer, since all six are called below.
    ASSERT_TRUE(find && close && read && inLength && registerNotification && isMine);

    unsigned char report[8] = {};
    // Only the low byte of these two results is compared; the higher bits are ignored.
    EXPECT_EQ(find(0x1234, 0x5678) & 0xFF, 0);
    EXPECT_EQ(read(report) & 0xFF, 0);
    EXPECT_EQ(inLength(), 0);
    close();
    close();
    EXPECT_EQ(registerNotification(nullptr), 1);
    EXPECT_EQ(isMine(0x8000), 0);
    // Left loaded: its board object lives until the process ends, as in the program.
}

} // namespace
