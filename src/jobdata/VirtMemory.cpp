#include "jobdata/VirtMemory.h"

// The store holds only data records; instantiating it here keeps every user on one copy.
template class CVirtMemoryBase<Data>;
template class CVirtMemory<Data>;

void* MapHugePageAligned(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // Mapped one huge page larger, then trimmed to an aligned start.
    void* raw = mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + bytes + kHuge;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    void* base = reinterpret_cast<void*>(aligned);
    (void)madvise(base, bytes, MADV_HUGEPAGE);
    return base;
}
