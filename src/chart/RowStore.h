#pragma once
// CRowStore: an append-only sequence of rows of a fixed number of 8-byte words (chosen at run
// time), held in pages of 4096 rows that never move, so a pointer to a stored row stays valid
// until the store is emptied. A data set that keeps only a few columns of each record keeps them
// here instead of whole records.
//
// Memory as in the record store (VirtMemory.h): pages are cut from arenas aligned to the
// system's 2 MiB huge pages, each arena twice the one before (at most 32 pages), populated page
// by page; a page half full gets its successor ahead of need. Running out of memory throws
// std::bad_alloc from Next and leaves the rows stored so far as they were.
//
// Concurrency: one writer may append (Next, then Commit) while any number of readers call Count
// and At without a lock: a row is complete before the count that covers it is published, a grown
// page table before the count that needs it; page tables that readers may still hold are kept
// until Clear. Clear and Reset need exclusive access (the owner's writer gate).
#include <atomic>
#include <cstddef>
#include <vector>

namespace Graph {

class CRowStore {
public:
    static constexpr std::size_t kPageRows = 4096;

    // width: words per row (at least 1).
    explicit CRowStore(std::size_t width = 1);
    ~CRowStore();
    CRowStore(const CRowStore&) = delete;
    CRowStore& operator=(const CRowStore&) = delete;

    std::size_t Width() const { return width_; }
    // Empties the store; rows appended from now on have `width` words.
    void Reset(std::size_t width);
    // Frees every page.
    void Clear();
    // Exchanges the rows (and widths) of two stores.
    void Swap(CRowStore& other);

    // The slot of the next row (zeroed, or as a caller left it when it did not commit). Throws
    // std::bad_alloc when memory runs out.
    double* Next();
    // Publishes the row written into Next()'s slot.
    void Commit();

    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    // Row i, or nullptr when i >= Count().
    const double* At(std::size_t i) const {
        if (i >= count_.load(std::memory_order_acquire)) return nullptr;
        double* const* table = table_.load(std::memory_order_acquire);
        return table[i / kPageRows] + (i % kPageRows) * width_;
    }
    double* At(std::size_t i) { return const_cast<double*>(static_cast<const CRowStore*>(this)->At(i)); }

    // Bytes of the pages in use.
    std::size_t Bytes() const { return tableCount_ * PageBytes(); }

private:
    struct Arena {
        void* base;
        std::size_t bytes;
    };
    std::size_t PageBytes() const { return kPageRows * width_ * sizeof(double); }
    double* NewPage();  // nullptr when memory runs out
    bool NewArena();
    void AddPage();    // throws std::bad_alloc
    void GrowTable();  // throws std::bad_alloc

    std::size_t width_;
    std::atomic<double**> table_{nullptr};
    std::size_t tableCount_ = 0;
    std::size_t tableCapacity_ = 0;
    std::atomic<std::size_t> count_{0};
    std::vector<double**> retired_;
    double* spare_ = nullptr;  // the next page, made ahead
    std::vector<Arena> arenas_;
    std::size_t arenaPages_ = 0;
    std::size_t arenaUsed_ = 0;
};

}  // namespace Graph
