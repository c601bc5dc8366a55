#include "wits/StravikToWitsDriver.h"

#include <algorithm>

namespace wits {

CStravikToWitsDriver::CStravikToWitsDriver(std::unique_ptr<CDevice> device, const WitsLinkSettings& settings)
    : device_(std::move(device)) {
    ApplyFields(settings.fields);
    UpdateLayout();
}

CStravikToWitsDriver::~CStravikToWitsDriver() {
    if (device_) device_->Close();
}

void CStravikToWitsDriver::ApplySettings(const WitsLinkSettings& settings) {
    std::lock_guard lock(mappingMutex_);
    nameMap_.clear();
    ApplyFields(settings.fields);
    // The identifiers follow the new mapping for the header in hand, so the values keep flowing
    // without waiting for the next header.
    UpdateLayout();
}

void CStravikToWitsDriver::AddField(const WitsField& field) {
    std::lock_guard lock(mappingMutex_);
    nameMap_[field.name] = field.Id();  // a later entry of the same name wins
}

void CStravikToWitsDriver::SetHeader(const JobHeader& header) {
    std::lock_guard lock(mappingMutex_);
    headerNames_.clear();
    const int count = std::clamp(header.varCount, 0, kMaxVariables);
    for (int i = 0; i < count; ++i) headerNames_.push_back(header.names[static_cast<std::size_t>(i)].str());
    haveHeader_ = true;
    UpdateLayout();
}

void CStravikToWitsDriver::UpdateLayout() {
    auto id = [&](const std::string& name) -> WitsId {
        const auto it = nameMap_.find(name);
        return it == nameMap_.end() ? 0 : it->second;
    };
    layout_ = WitsFrameLayout{};
    layout_.dateId = id("Date");
    layout_.timeId = id("Time");
    for (std::size_t i = 0; i < headerNames_.size() && i < layout_.valueIds.size(); ++i)
        layout_.valueIds[i] = id(headerNames_[i]);
}

bool CStravikToWitsDriver::HaveHeader() const {
    std::lock_guard lock(mappingMutex_);
    return haveHeader_;
}

WitsFrameLayout CStravikToWitsDriver::Layout() const {
    std::lock_guard lock(mappingMutex_);
    return layout_;
}

void CStravikToWitsDriver::SendRecord(const Data& record) {
    std::lock_guard lock(mappingMutex_);
    if (waitForHeader_ && !haveHeader_) return;
    frame_.clear();
    AppendWitsFrame(frame_, layout_, record);
    // Write errors are not reported: the output goes on with the next record.
    if (device_) device_->Write(frame_.data(), static_cast<int>(frame_.size()));
}

}  // namespace wits
