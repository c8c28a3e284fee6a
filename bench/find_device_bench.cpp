// The cost of findHidDevice while no board is present, the call the program makes every 10 ms,
// against one full hid_enumerate(0, 0) of the same machine.
//
// Usage: bench_find_device <libAtUsbHid.so> [label] [seconds]
#include "BenchTiming.h"

#include <hidapi.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

// Identifiers no board carries; the simulated library also answers 0 for them.
constexpr unsigned ABSENT_VENDOR = 0x1234;
constexpr unsigned ABSENT_PRODUCT = 0x5678;

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <libAtUsbHid.so> [label] [seconds]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string label = argc > 2 ? argv[2] : path;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 1.0;

    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    using FindFn = int (*)(unsigned, unsigned);
    using CloseFn = void (*)();
    auto find = reinterpret_cast<FindFn>(dlsym(library, "findHidDevice"));
    auto close = reinterpret_cast<CloseFn>(dlsym(library, "closeDevice"));
    if (!find || !close) {
        std::fprintf(stderr, "%s lacks findHidDevice or closeDevice\n", path.c_str());
        return 1;
    }
    if (find(ABSENT_VENDOR, ABSENT_PRODUCT) & 0xFF) {
        std::fprintf(stderr, "%s found a device %04x:%04x; the figure needs absent ids\n",
                     path.c_str(), ABSENT_VENDOR, ABSENT_PRODUCT);
        close();
        return 1;
    }

    const bench::CallCost search =
        bench::MeasureCall([&] { find(ABSENT_VENDOR, ABSENT_PRODUCT); }, seconds);
    close();
    const bench::CallCost enumeration = bench::MeasureCall(
        [] { hid_free_enumeration(hid_enumerate(0, 0)); }, seconds / 2);

    std::printf("findHidDevice, no board present: %s\n", label.c_str());
    bench::PrintCost("findHidDevice", search);
    bench::PrintCost("hid_enumerate(0, 0) (baseline)", enumeration);
    std::printf("  findHidDevice costs %.3f %% of one full enumeration\n",
                100.0 * search.nsPerCall / enumeration.nsPerCall);
    return 0;
}
