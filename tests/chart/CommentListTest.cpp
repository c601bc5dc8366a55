// The chart's comment lists: kept sorted per track, searched and edited by the GUI thread while
// the acquisition thread adds (scripts/tsan.sh runs this under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "chart/CommentList.h"

using Graph::CCommentList;

TEST(CommentList, SortedPerTrackFoundByTimeOrDepthAndReplaced) {
    CCommentList list;
    list.Add(0, {300, 10, "b"});
    list.Add(0, {100, 30, "a"});
    list.Add(1, {200, 20, "other track"});
    list.Add(0, {300, 10, "a"});
    const auto track0 = list.Of(0);
    ASSERT_EQ(track0.size(), 3u);
    EXPECT_EQ(track0[0].text, "a");
    EXPECT_EQ(track0[1], (DataComment{300, 10, "a"}));
    EXPECT_EQ(list.All().size(), 4u);
    EXPECT_EQ(list.All()[1].text, "other track");
    EXPECT_TRUE(list.Of(3).empty());

    struct Case {
        double low, high;
        bool byTime;
        // Searches track 0 for a comment whose time (byTime) or depth lies in low..high. The index
        // is its place in the sorted track.
        int index;  // -1: none
    } cases[] = {{250, 350, true, 1}, {90, 110, true, 0}, {400, 500, true, -1},
                 {25, 35, false, 0},  {5, 15, false, 1},  {40, 50, false, -1}};
    // {5, 15, false} matches both comments at depth 10 and expects 1, the first of them in sorted
    // order.
    for (const auto& c : cases) {
        const auto found = list.FindNear(0, c.low, c.high, c.byTime);
        EXPECT_EQ(found ? found->first : -1, c.index) << c.low;
        if (found) {
            EXPECT_EQ(found->second, track0[static_cast<std::size_t>(c.index)]);
        }
    }
    EXPECT_FALSE(list.FindNear(2, 0, 1000, true));

    // Replace takes a track and an index within it. Index 3 of a three-comment track, track 5 and
    // index -1 are all refused.
    EXPECT_TRUE(list.Replace(0, 2, {300, 10, "changed"}));
    EXPECT_EQ(list.Of(0)[2].text, "changed");
    EXPECT_FALSE(list.Replace(0, 3, {}));
    EXPECT_FALSE(list.Replace(5, 0, {}));
    EXPECT_FALSE(list.Replace(0, -1, {}));

    CCommentList copy;
    copy = list;
    // The copy keeps its four comments after the original is cleared.
    list.Clear();
    EXPECT_TRUE(list.All().empty());
    EXPECT_EQ(copy.All().size(), 4u);
}

TEST(CommentList, AddingWhileTheGuiReadsSearchesAndEdits) {
    CCommentList list;
    constexpr int kComments = 2000;
    std::atomic<bool> done{false};
    std::thread acquisition([&] {
        // Even i go to track 0 and odd i to track 1, each with rising times, so each track ends
        // with 1000 comments.
        for (int i = 0; i < kComments; ++i) list.Add(i % 2, {i, static_cast<double>(i), "note"});
        done = true;
    });
    // The GUI thread's uses while the comments arrive: paint (copies), search, edit and print.
    std::size_t seen = 0;
    while (!done) {
        seen = std::max(seen, list.All().size());
        const auto track = list.Of(0);
        // Every snapshot returned by Of stays sorted, even while appends are running.
        for (std::size_t i = 1; i < track.size(); ++i) ASSERT_FALSE(track[i] < track[i - 1]);
        if (const auto found = list.FindNear(1, 0, kComments, true))
            list.Replace(1, found->first, found->second);
        const CCommentList copy(list);
        seen = std::max(seen, copy.Of(1).size());
    }
    acquisition.join();
    EXPECT_EQ(list.All().size(), static_cast<std::size_t>(kComments));
    EXPECT_LE(seen, static_cast<std::size_t>(kComments));
}
