#pragma once
// Starting a calibration job: the device for the options, the logger's address as the document's
// connection host, then the same connection as for a logger.
#include <functional>
#include <memory>

#include "calibration/SensorCalibration.h"

class CTidemarkDoc;

namespace calibration {

// Connects a device as the source (the view's connection with its label, or the document's own).
using ConnectSource = std::function<bool(std::unique_ptr<CDevice>)>;

// True when the job's source was connected. connect empty: the document's ConnectDevice in
// logger-text mode.
bool StartCalibrationJob(CTidemarkDoc& doc, const SensorCalibOptions& options,
                         platform::ProfileStore* profile, const ConnectSource& connect = {});

}  // namespace calibration
