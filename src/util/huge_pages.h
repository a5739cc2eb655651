// An allocator for big tables read at random (hash tables of hundreds of
// thousands of keys): blocks of 2 MiB and more are aligned to 2 MiB and
// marked for huge pages, so that one address translation covers 2 MiB
// instead of 4 KiB; without it nearly every look-up in such a table also
// misses the translation cache. Smaller blocks come from operator new. Where
// the system gives no huge pages the memory is ordinary.
//
// advise_huge_pages asks the same for a block made elsewhere (a reply's
// text reserved for tens of megabytes): the whole 2 MiB pages inside it are
// then faulted in one at a time instead of in 4 KiB steps, each of which
// costs as much as writing the page.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tamro {

// Marks for huge pages the whole 2 MiB pages within [p, p + bytes); a
// no-op for a block holding none.
inline void advise_huge_pages(void* p, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <class T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr size_t kHuge = size_t{2} << 20;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(size_t n) {
        size_t bytes = n * sizeof(T);
        if (bytes < kHuge) return static_cast<T*>(::operator new(bytes));
        bytes = (bytes + kHuge - 1) & ~(kHuge - 1);
        void* p = std::aligned_alloc(kHuge, bytes);
        if (!p) throw std::bad_alloc();
        (void)madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kHuge)
            ::operator delete(p);
        else
            std::free(p);
    }
    template <class U>
    bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace tamro
