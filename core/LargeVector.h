// Vectors of tens of megabytes (a long run's columns, the Allan deviation's running sums) on
// huge pages: filling 80 MB of fresh 4 KiB pages costs a page fault each, a quarter of a second
// on a virtual machine, against a hundredth on 2 MiB pages. Small vectors are left as they are.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "Os.h"

namespace qtx {

template <typename T> class HugePageAllocator {
public:
    using value_type = T;
    static constexpr size_t HUGE_PAGE = size_t{2} << 20;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U> &) {}

    T *allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < HUGE_PAGE)
            return static_cast<T *>(::operator new(bytes));
        const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        void *memory = os::AllocateHugePages(rounded, HUGE_PAGE);
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T *>(memory);
    }

    void deallocate(T *memory, size_t count)
    {
        if (count * sizeof(T) < HUGE_PAGE)
            ::operator delete(memory);
        else
            os::FreeHugePages(memory);
    }

    template <typename U> bool operator==(const HugePageAllocator<U> &) const { return true; }
    template <typename U> bool operator!=(const HugePageAllocator<U> &) const { return false; }
};

template <typename T> using LargeVector = std::vector<T, HugePageAllocator<T>>;

} // namespace qtx
