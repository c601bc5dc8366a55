#pragma once
// The operator comments of a chart, per track, sorted by time. The acquisition thread adds
// comments while the GUI thread paints, searches and edits them, so every access takes the list's
// own lock and readers get copies.
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "chart/DataComment.h"

namespace Graph {

class CCommentList {
public:
    CCommentList() = default;
    CCommentList(const CCommentList& other);
    CCommentList& operator=(const CCommentList& other);

    // Inserts after the comments of the same time, depth and text (the order stays sorted).
    void Add(int track, const DataComment& comment);
    // The comments of one track, sorted.
    std::vector<DataComment> Of(int track) const;
    // Every comment of every track, sorted.
    std::vector<DataComment> All() const;
    // The first comment of the track whose key (its time, or its depth when byTime is false) lies
    // in [low, high], with its index in the track's list.
    std::optional<std::pair<int, DataComment>> FindNear(int track, double low, double high,
                                                        bool byTime) const;
    // Replaces the comment at index of the track's list; false (nothing changed) when there is none.
    bool Replace(int track, int index, const DataComment& comment);
    void Clear();

private:
    mutable std::mutex mutex_;
    std::map<int, std::vector<DataComment>> lists_;
};

}  // namespace Graph
