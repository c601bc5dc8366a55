#pragma once
// The record store of a job: an append-only sequence held in pages of 4096 records that never
// move, so a pointer to a stored record stays valid until the store is cleared.
//
// Concurrency: one writer may Append while any number of readers call Count and At, without a
// lock: a record is complete before the count that covers it is published (release/acquire), and
// a grown page table is published before the count that needs it; page tables that readers may
// still hold are kept until Clear. Clear needs exclusive access (the owner's writer gate).
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "jobdata/Data.h"

// Maps `bytes` (a whole number of 2 MiB huge pages) of fresh memory starting on a huge-page
// boundary, with the kernel asked to back it by huge pages (a hint: without them, small pages).
// Null when it cannot be mapped; freed with munmap(base, bytes).
void* MapHugePageAligned(std::size_t bytes);

template <class T>
class CVirtMemoryBase {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");

public:
    static constexpr std::size_t kPageRecords = 4096;

    CVirtMemoryBase() = default;
    virtual ~CVirtMemoryBase() { Clear(false); }
    CVirtMemoryBase(const CVirtMemoryBase&) = delete;
    CVirtMemoryBase& operator=(const CVirtMemoryBase&) = delete;

    // Copies the record into the next free slot, starting a page when the current one is full.
    // Throws std::bad_alloc when memory runs out.
    void Append(const T& record) {
        Page* page = tableCount_ ? table_.load(std::memory_order_relaxed)[tableCount_ - 1] : nullptr;
        if (!page || page->freeSlots == 0) page = AddPage();
        new (page->next) T(record);
        ++page->next;
        --page->freeSlots;
        count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        // A page half full gets its successor now, so the record that needs it only switches.
        // Failing here is not an error yet: the page is then made when it is needed.
        if (page->freeSlots == kPageRecords / 2 && !spare_) spare_ = NewPage(std::nothrow);
    }

    std::size_t Count() const { return count_.load(std::memory_order_acquire); }

    // The record at index i, or nullptr when i >= Count().
    const T* At(std::size_t i) const {
        if (i >= count_.load(std::memory_order_acquire)) return nullptr;
        Page* const* table = table_.load(std::memory_order_acquire);
        return table[i / kPageRecords]->records + i % kPageRecords;
    }
    T* At(std::size_t i) { return const_cast<T*>(static_cast<const CVirtMemoryBase*>(this)->At(i)); }

    // Frees every page and the page table; with recreate a fresh first page follows.
    void Clear(bool recreate) {
        Page** table = table_.load(std::memory_order_relaxed);
        for (std::size_t k = 0; k < tableCount_; ++k) delete table[k];
        std::free(table);
        for (Page** old : retired_) std::free(old);
        retired_.clear();
        table_.store(nullptr, std::memory_order_release);
        tableCount_ = tableCapacity_ = 0;
        count_.store(0, std::memory_order_release);
        delete spare_;
        spare_ = nullptr;
        for (const Arena& a : arenas_) munmap(a.base, a.bytes);
        arenas_.clear();
        arenaUsed_ = arenaPages_ = 0;
        if (recreate) AddPage();
    }

    // Pages in use (for diagnostics and tests).
    std::size_t PageCount() const { return tableCount_; }
    // Growth step of the page table (0: automatic).
    void SetGrowBy(std::size_t step) { growBy_ = step; }

protected:
    struct Page {
        T* records;            // kPageRecords zeroed slots, never moved
        std::size_t capacity;  // kPageRecords
        std::size_t freeSlots;
        T* next;  // the next free slot
    };

    Page* AddPage() {
        // The table grows first, so that a failure leaves no page unaccounted for.
        if (tableCount_ == tableCapacity_) GrowTable(tableCount_ + 1);
        Page* page = spare_ ? spare_ : NewPage();
        spare_ = nullptr;
        Page** table = table_.load(std::memory_order_relaxed);
        table[tableCount_++] = page;
        return page;
    }

private:
    static constexpr std::size_t kPageBytes = kPageRecords * sizeof(T);
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // Pages are cut from arenas: regions aligned to the system's 2 MiB huge pages and marked for
    // them, so a million records take a few hundred page faults and memory-cgroup charges instead
    // of a few hundred thousand. An arena holds twice the pages of the one before (at most 32,
    // 44 MB for records of 336 bytes); only the pages cut from it are touched, so memory follows
    // the records (within one huge page a store).
    static constexpr std::size_t kMaxArenaPages = 32;
    struct Arena {
        void* base;
        std::size_t bytes;
    };

    Page* NewPage() {
        Page* page = NewPage(std::nothrow);
        if (!page) throw std::bad_alloc();
        return page;
    }

    // nullptr when memory runs out.
    Page* NewPage(const std::nothrow_t&) {
        if (arenaUsed_ == arenaPages_ && !NewArena()) return nullptr;
        char* block = static_cast<char*>(arenas_.back().base) + arenaUsed_ * kPageBytes;
        // Anonymous memory is zeroed by the system; populating it now takes the page faults in one
        // go instead of one per touched block later, and tells here when memory has run out. A
        // system without this request (an older kernel) gives the pages on first touch.
        int r;
        do {
            r = madvise(block, kPageBytes, MADV_POPULATE_WRITE);
        } while (r != 0 && errno == EINTR);
        if (r != 0 && errno != EINVAL) return nullptr;
        Page* page =
            new (std::nothrow) Page{reinterpret_cast<T*>(block), kPageRecords, kPageRecords, nullptr};
        if (!page) return nullptr;
        ++arenaUsed_;
        page->next = page->records;
        return page;
    }

    bool NewArena() {
        std::size_t pages = arenas_.empty() ? 1 : std::min(arenaPages_ * 2, kMaxArenaPages);
        const std::size_t bytes = (pages * kPageBytes + kHugePage - 1) / kHugePage * kHugePage;
        pages = bytes / kPageBytes;  // the rounding may leave room for more
        void* base = MapHugePageAligned(bytes);
        if (!base) return false;
        try {
            arenas_.push_back(Arena{base, bytes});
        } catch (const std::bad_alloc&) {
            munmap(base, bytes);
            return false;
        }
        arenaPages_ = pages;
        arenaUsed_ = 0;
        return true;
    }

    // New capacity: the larger of the request and the old capacity plus the step; an automatic
    // step is the larger of half the old capacity and the shortfall.
    void GrowTable(std::size_t wanted) {
        std::size_t step = growBy_;
        if (step == 0) step = std::max(tableCapacity_ / 2, wanted - tableCapacity_);
        const std::size_t capacity = std::max(wanted, tableCapacity_ + step);
        auto** table = static_cast<Page**>(std::calloc(capacity, sizeof(Page*)));
        if (!table) throw std::bad_alloc();
        Page** old = table_.load(std::memory_order_relaxed);
        if (old) {
            std::memcpy(table, old, tableCount_ * sizeof(Page*));
            retired_.push_back(old);  // a reader may still be looking at it
        }
        table_.store(table, std::memory_order_release);
        tableCapacity_ = capacity;
    }

    std::atomic<Page**> table_{nullptr};
    std::size_t tableCount_ = 0;
    std::size_t tableCapacity_ = 0;
    std::size_t growBy_ = 0;
    std::atomic<std::size_t> count_{0};
    std::vector<Page**> retired_;
    Page* spare_ = nullptr;  // the next page, allocated ahead
    std::vector<Arena> arenas_;
    std::size_t arenaPages_ = 0;  // pages the newest arena holds
    std::size_t arenaUsed_ = 0;   // pages cut from it
};

// The store as the data set uses it: constructed with its first page.
template <class T>
class CVirtMemory : public CVirtMemoryBase<T> {
public:
    CVirtMemory() { this->AddPage(); }
};
