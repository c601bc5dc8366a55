// The main view's link to the Advanced Graph window.
#include "view/gui/TidemarkView.h"

// Stores the link under advancedMutex_. A non-null link gets a copy of the current header at once,
// so a newly attached window starts with the variable names.
void CTidemarkView::SetAdvancedGraph(IAdvancedGraphLink* link) {
    std::lock_guard lock(advancedMutex_);
    advanced_ = link;
    if (advanced_) advanced_->OnHeader(HeaderCopy());
}

void CTidemarkView::ResetAdvancedGraph() {
    std::lock_guard lock(advancedMutex_);
    if (advanced_) advanced_->Reset();
}

void CTidemarkView::SetAdvancedGraphSettings(const advgraph::AdvGraphSettings& settings) {
    // The settings are kept even with no window attached, so Chart Options can still show them.
    advancedSettings_ = settings;
    std::lock_guard lock(advancedMutex_);
    if (advanced_) advanced_->ApplySettings(settings);
}
