/*
 * Stores what the document delivers and then calls the matching listener function, if one is set.
 * Headers and comments are kept under m_ so that readers on other threads get consistent copies.
 * Each listener is called after the lock has been released.
 */
#include "document/StoreView.h"

void CStoreView::OnHeader(const JobHeader& header) {
    {
        std::lock_guard lock(m_);
        headers_.push_back(header);
    }
    // Called outside the lock, so a listener may read Headers or Comments without deadlocking.
    if (listener_.header) listener_.header(header);
}

void CStoreView::OnNewRecord(const Data& record) {
    records_.Append(record);
    // stored is the count after this append; for the first record it is 1.
    if (listener_.record) listener_.record(record, records_.Count());
}

void CStoreView::OnComment(const std::string& text, int track) {
    {
        std::lock_guard lock(m_);
        comments_.push_back(text);
    }
    if (listener_.comment) listener_.comment(text, track);
}

void CStoreView::OnUpdate(int hint) {
    if (listener_.update) listener_.update(hint);
}

void CStoreView::OnJobFilesStarted(const std::string& jobFile, const std::string& dataFile) {
    if (listener_.filesStarted) listener_.filesStarted(jobFile, dataFile);
}

std::vector<JobHeader> CStoreView::Headers() const {
    std::lock_guard lock(m_);
    return headers_;
}

std::vector<std::string> CStoreView::Comments() const {
    std::lock_guard lock(m_);
    return comments_;
}

void CStoreView::Clear() {
    // The records are cleared before the lock is taken; only the header and comment lists are
    // guarded by m_.
    records_.Clear(true);
    std::lock_guard lock(m_);
    headers_.clear();
    comments_.clear();
}
