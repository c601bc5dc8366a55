#pragma once
// The WITS0 output driver: turns each data record into one frame and writes it to its device (a
// serial line, or the network output's broadcast device) in a single write.
//
// Frames start with the first header given: before it, records are not sent. The mapping is by
// variable name; "Date" and "Time" are sent in every frame when mapped; a variable of the header
// that is not mapped is not sent. SetHeader, SendRecord and ApplySettings may run on different
// threads; they take the mapping lock, so a reconfiguration never meets half a frame.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobdata/JobHeader.h"
#include "link/Device.h"
#include "wits/WitsBaseDriver.h"
#include "wits/WitsFrame.h"

namespace wits {

class CStravikToWitsDriver : public CWitsBaseDriver {
public:
    // Takes the device, already open; it is closed and deleted with the driver.
    CStravikToWitsDriver(std::unique_ptr<CDevice> device, const WitsLinkSettings& settings);
    ~CStravikToWitsDriver() override;

    void ApplySettings(const WitsLinkSettings& settings) override;
    void AddField(const WitsField& field) override;
    void SetHeader(const JobHeader& header);
    void SendRecord(const Data& record);

    bool HaveHeader() const;
    CDevice* Device() const { return device_.get(); }
    // The frame layout for the current mapping and header (what SendRecord writes).
    WitsFrameLayout Layout() const;

private:
    void UpdateLayout();  // under the lock

    std::unique_ptr<CDevice> device_;
    std::map<std::string, WitsId> nameMap_;
    std::vector<std::string> headerNames_;  // the last header's variable names
    bool haveHeader_ = false;
    const bool waitForHeader_ = true;
    WitsFrameLayout layout_;
    std::string frame_;  // reused buffer
};

}  // namespace wits
