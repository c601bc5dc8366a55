/*
 * Tests for CVirtMemory, a paged store that only grows by appending. Records fill pages of 4096 in
 * order, and a record's address never changes as pages are added. At returns null at or past the
 * count, and Clear either keeps one empty page or drops them all. Readers on other threads see
 * only complete records while one writer appends, and a failed allocation leaves the count equal
 * to what was really stored. Each test builds its own store and fills it with Numbered records, so
 * every slot can be checked against its index.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <new>
#include <thread>
#include <vector>

#include "jobdata/VirtMemory.h"

namespace {

// Every field is derived from i, so the record read back at index i can be compared with
// Numbered(i). values[0] and values[31] mark the two ends of the array; for example, i = 5 gives
// time 5, values[0] 5 and values[31] -5.
Data Numbered(std::size_t i) {
    Data d;
    d.time = static_cast<std::int64_t>(i);
    d.values[0] = static_cast<double>(i);
    d.values[31] = -static_cast<double>(i);
    d.count = 32;
    return d;
}

}  // namespace

TEST(VirtMemory, PagesFillInOrderAndNeverMove) {
    CVirtMemory<Data> store;
    constexpr std::size_t kPage = CVirtMemory<Data>::kPageRecords;
    EXPECT_EQ(kPage, 4096u);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.PageCount(), 1u) << "constructed with its first page";
    // A new store already holds a page but no records, so index 0 is past the count and gives
    // null.
    EXPECT_EQ(store.At(0), nullptr);

    store.Append(Numbered(0));
    const Data* first = store.At(0);
    for (std::size_t i = 1; i < kPage; ++i) store.Append(Numbered(i));
    EXPECT_EQ(store.Count(), kPage);
    EXPECT_EQ(store.PageCount(), 1u) << "the 4096th record fills the first page";
    store.Append(Numbered(kPage));
    EXPECT_EQ(store.PageCount(), 2u) << "the 4097th starts the second";
    EXPECT_EQ(store.At(kPage)->time, static_cast<std::int64_t>(kPage));
    // A record that starts a new page sits in separately allocated memory, so it is not the
    // address just after the previous page's last slot.
    EXPECT_NE(store.At(kPage), store.At(kPage - 1) + 1) << "slot 0 of a page of its own";

    for (std::size_t i = kPage + 1; i < 20 * kPage + 3; ++i) store.Append(Numbered(i));
    // The pointer taken after the very first append still matches after twenty more pages, which
    // shows that earlier pages are never reallocated or moved.
    EXPECT_EQ(store.At(0), first) << "records never move";
    // 20 * 4096 + 3 records need 21 pages: twenty full pages plus 3 records in the 21st.
    EXPECT_EQ(store.PageCount(), 21u);
    // These indices cover the first and last slots of page 0, the first slot of page 1, a slot
    // inside page 5 and the last record stored.
    for (std::size_t i : {std::size_t{0}, kPage - 1, kPage, 5 * kPage + 17, 20 * kPage + 2}) {
        ASSERT_NE(store.At(i), nullptr) << i;
        EXPECT_EQ(*store.At(i), Numbered(i)) << i;
    }
    // At is bounded by the count and not by page capacity, so slots that are allocated but not yet
    // filled are never handed out.
    EXPECT_EQ(store.At(store.Count()), nullptr);
    EXPECT_EQ(store.At(store.Count() + 1000000), nullptr);
    store.At(3)->values[1] = 7.5;  // a stored record can be changed in place
    EXPECT_EQ(store.At(3)->values[1], 7.5);
}

TEST(VirtMemory, ClearWithAndWithoutRecreate) {
    CVirtMemory<Data> store;
    for (std::size_t i = 0; i < 5000; ++i) store.Append(Numbered(i));
    // Clear(true) brings the store back to its just-constructed state: no records and one empty
    // page ready.
    store.Clear(true);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.PageCount(), 1u);
    EXPECT_EQ(store.At(0), nullptr);
    store.Append(Numbered(9));
    ASSERT_EQ(store.Count(), 1u);
    EXPECT_EQ(*store.At(0), Numbered(9));

    // Clear(false) drops the pages as well, so the next Append has to allocate the first page
    // again.
    store.Clear(false);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.PageCount(), 0u);
    store.Append(Numbered(1));  // an append after a full clear starts a page again
    EXPECT_EQ(store.PageCount(), 1u);
    EXPECT_EQ(store.At(0)->time, 1);

    CVirtMemoryBase<Data> bare;  // the store proper starts without pages
    EXPECT_EQ(bare.PageCount(), 0u);
    // 3 * 4096 + 1 records need four pages of 4096, and the check expects exactly four even with a
    // grow step of 2.
    bare.SetGrowBy(2);
    for (std::size_t i = 0; i < 3 * 4096 + 1; ++i) bare.Append(Numbered(i));
    EXPECT_EQ(bare.PageCount(), 4u);
    EXPECT_EQ(bare.At(3 * 4096)->time, 3 * 4096);
}

TEST(VirtMemory, ReadersSeeCompleteRecordsWhileTheWriterAppends) {
    CVirtMemory<Data> store;
    constexpr std::size_t kRecords = 12 * 4096 + 100;
    std::atomic<bool> done{false};
    std::atomic<std::size_t> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            std::size_t seen = 0;
            // The reader keeps going after done is set until it has checked every record up to the
            // final count, so records appended just before the writer stops are still verified.
            while (!done.load() || seen < store.Count()) {
                // The count is read once per pass. Every index below it must already hold a
                // complete record, which the time and values[31] checks confirm.
                const std::size_t n = store.Count();
                for (; seen < n; ++seen) {
                    const Data* d = store.At(seen);
                    if (!d || d->time != static_cast<std::int64_t>(seen) || d->values[31] != -double(seen))
                        ++bad;
                }
                if (n) {  // and any earlier record, at random
                    const Data* d = store.At(n / 3);
                    if (!d || d->time != static_cast<std::int64_t>(n / 3)) ++bad;
                }
            }
        });
    }
    // Only this thread writes. Twelve pages plus 100 records make the readers cross many page
    // boundaries while new pages are being added.
    for (std::size_t i = 0; i < kRecords; ++i) store.Append(Numbered(i));
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0u);
    EXPECT_EQ(store.Count(), kRecords);
}

TEST(VirtMemory, RunningOutOfMemoryLeavesTheStoreConsistent) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not mix";
#endif
    CVirtMemory<Data> store;
    constexpr std::size_t kPage = CVirtMemory<Data>::kPageRecords;
    std::size_t mapped = 0;  // pages the process holds now
    // The first field of statm is the total program size in pages. Multiplied by the system page
    // size, it gives the address space in use now.
    std::ifstream("/proc/self/statm") >> mapped;
    ASSERT_GT(mapped, 0u);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    // The limit allows only about five more pages of records, so the loop below, which asks for
    // 200 pages, has to fail with bad_alloc.
    tight.rlim_cur = static_cast<rlim_t>(mapped * sysconf(_SC_PAGESIZE) + 5 * kPage * sizeof(Data));
    // The test skips instead of raising a soft limit that is already lower than the one it would
    // set.
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < tight.rlim_cur) GTEST_SKIP() << "limited already";

    std::size_t appended = 0;
    bool failed = false;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    try {
        for (std::size_t i = 0; i < 200 * kPage; ++i) {
            store.Append(Numbered(i));
            ++appended;
        }
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    // The old limit is restored before any assertion, so a failing check does not leave the rest
    // of the test process starved of memory.
    setrlimit(RLIMIT_AS, &old);
    ASSERT_TRUE(failed) << "the limit never bit";
    // appended counts only the appends that returned normally, so equality means the throwing
    // append added nothing to the count.
    EXPECT_EQ(store.Count(), appended);
    // With memory back, appending goes on where it stopped and every record is where it belongs.
    for (std::size_t i = appended; i < appended + 2 * kPage; ++i) store.Append(Numbered(i));
    ASSERT_EQ(store.Count(), appended + 2 * kPage);
    std::size_t wrong = 0;
    // If a record was lost or shifted by the failed append, every later index would differ from
    // Numbered(i) and be counted here.
    for (std::size_t i = 0; i < store.Count(); ++i) wrong += !(*store.At(i) == Numbered(i));
    EXPECT_EQ(wrong, 0u);
}
