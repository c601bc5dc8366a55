#include "chart/RowStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "jobdata/VirtMemory.h"

namespace Graph {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxArenaPages = 32;

}  // namespace

CRowStore::CRowStore(std::size_t width) : width_(std::max<std::size_t>(width, 1)) {}

CRowStore::~CRowStore() {
    Clear();
}

void CRowStore::Reset(std::size_t width) {
    Clear();
    width_ = std::max<std::size_t>(width, 1);
}

void CRowStore::Clear() {
    std::free(table_.load(std::memory_order_relaxed));
    for (double** old : retired_) std::free(old);
    retired_.clear();
    table_.store(nullptr, std::memory_order_release);
    tableCount_ = tableCapacity_ = 0;
    count_.store(0, std::memory_order_release);
    spare_ = nullptr;
    for (const Arena& a : arenas_) munmap(a.base, a.bytes);
    arenas_.clear();
    arenaUsed_ = arenaPages_ = 0;
}

void CRowStore::Swap(CRowStore& other) {
    std::swap(width_, other.width_);
    double** table = table_.load(std::memory_order_relaxed);
    table_.store(other.table_.load(std::memory_order_relaxed), std::memory_order_release);
    other.table_.store(table, std::memory_order_release);
    std::swap(tableCount_, other.tableCount_);
    std::swap(tableCapacity_, other.tableCapacity_);
    const std::size_t count = count_.load(std::memory_order_relaxed);
    count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_release);
    other.count_.store(count, std::memory_order_release);
    retired_.swap(other.retired_);
    std::swap(spare_, other.spare_);
    arenas_.swap(other.arenas_);
    std::swap(arenaPages_, other.arenaPages_);
    std::swap(arenaUsed_, other.arenaUsed_);
}

double* CRowStore::Next() {
    const std::size_t n = count_.load(std::memory_order_relaxed);
    if (n == tableCount_ * kPageRows) AddPage();
    return table_.load(std::memory_order_relaxed)[n / kPageRows] + (n % kPageRows) * width_;
}

void CRowStore::Commit() {
    const std::size_t n = count_.load(std::memory_order_relaxed) + 1;
    count_.store(n, std::memory_order_release);
    // A page half full gets its successor now, so the row that needs it only switches. Failing
    // here is not an error yet: the page is then made when it is needed.
    if (n % kPageRows == kPageRows / 2 && !spare_) spare_ = NewPage();
}

void CRowStore::AddPage() {
    // The table grows first, so that a failure leaves no page unaccounted for.
    if (tableCount_ == tableCapacity_) GrowTable();
    double* page = spare_ ? spare_ : NewPage();
    if (!page) throw std::bad_alloc();
    spare_ = nullptr;
    table_.load(std::memory_order_relaxed)[tableCount_++] = page;
}

void CRowStore::GrowTable() {
    const std::size_t capacity =
        std::max<std::size_t>(tableCapacity_ + tableCapacity_ / 2, tableCapacity_ + 16);
    auto** table = static_cast<double**>(std::calloc(capacity, sizeof(double*)));
    if (!table) throw std::bad_alloc();
    double** old = table_.load(std::memory_order_relaxed);
    if (old) {
        try {
            retired_.push_back(old);  // a reader may still be looking at it
        } catch (const std::bad_alloc&) {
            std::free(table);
            throw;
        }
        std::memcpy(table, old, tableCount_ * sizeof(double*));
    }
    table_.store(table, std::memory_order_release);
    tableCapacity_ = capacity;
}

double* CRowStore::NewPage() {
    if (arenaUsed_ == arenaPages_ && !NewArena()) return nullptr;
    char* block = static_cast<char*>(arenas_.back().base) + arenaUsed_ * PageBytes();
    // Populated now: the page faults in one go, and an answer here when memory has run out. A
    // kernel without this request gives the pages on first touch.
    int r;
    do {
        r = madvise(block, PageBytes(), MADV_POPULATE_WRITE);
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EINVAL) return nullptr;
    ++arenaUsed_;
    return reinterpret_cast<double*>(block);
}

bool CRowStore::NewArena() {
    std::size_t pages = arenas_.empty() ? 1 : std::min(arenaPages_ * 2, kMaxArenaPages);
    const std::size_t bytes = (pages * PageBytes() + kHugePage - 1) / kHugePage * kHugePage;
    pages = bytes / PageBytes();  // the rounding may leave room for more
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

}  // namespace Graph
