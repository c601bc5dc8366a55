/*
 * Keeps the operator comments in a map from track number to a vector that stays sorted by
 * DataComment's order (time, then depth, then text). Every method holds the list's mutex while
 * touching the map, and the readers return copies, so callers use the result after the lock is
 * gone.
 */
#include "chart/CommentList.h"

#include <algorithm>

namespace Graph {

CCommentList::CCommentList(const CCommentList& other) {
    std::lock_guard lock(other.mutex_);
    lists_ = other.lists_;
}

CCommentList& CCommentList::operator=(const CCommentList& other) {
    if (this == &other) return *this;
    // scoped_lock takes both mutexes together without deadlock when two lists are assigned to each
    // other on different threads; the self check above matters because locking one mutex twice is
    // undefined.
    std::scoped_lock lock(mutex_, other.mutex_);
    lists_ = other.lists_;
    return *this;
}

void CCommentList::Add(int track, const DataComment& comment) {
    std::lock_guard lock(mutex_);
    // operator[] creates an empty list the first time a track is used. upper_bound puts the
    // comment after any equal ones; for example, adding (10, 0, "a") to [(10, 0, "a"), (20, 0,
    // "b")] inserts it at index 1.
    auto& list = lists_[track];
    list.insert(std::upper_bound(list.begin(), list.end(), comment), comment);
}

std::vector<DataComment> CCommentList::Of(int track) const {
    std::lock_guard lock(mutex_);
    const auto it = lists_.find(track);
    return it == lists_.end() ? std::vector<DataComment>() : it->second;
}

std::vector<DataComment> CCommentList::All() const {
    std::vector<DataComment> all;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [track, list] : lists_) all.insert(all.end(), list.begin(), list.end());
    }
    // The per-track lists are only concatenated under the lock; the sort that merges them runs
    // after it is released.
    std::sort(all.begin(), all.end());
    return all;
}

std::optional<std::pair<int, DataComment>> CCommentList::FindNear(int track, double low, double high,
                                                                  bool byTime) const {
    std::lock_guard lock(mutex_);
    const auto it = lists_.find(track);
    if (it == lists_.end()) return std::nullopt;
    const auto& list = it->second;
    // The scan follows the list's time order, so in depth mode the first match is the earliest
    // comment in the depth range, not the shallowest. The returned index is the one Replace
    // expects.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double key = byTime ? static_cast<double>(list[i].time) : list[i].depth;
        if (key >= low && key <= high) return std::make_pair(static_cast<int>(i), list[i]);
    }
    return std::nullopt;
}

bool CCommentList::Replace(int track, int index, const DataComment& comment) {
    std::lock_guard lock(mutex_);
    const auto it = lists_.find(track);
    if (it == lists_.end() || index < 0 || index >= static_cast<int>(it->second.size())) return false;
    it->second[static_cast<std::size_t>(index)] = comment;
    return true;
}

void CCommentList::Clear() {
    std::lock_guard lock(mutex_);
    lists_.clear();
}

}  // namespace Graph
