/*
 * Starts a calibration job: it points the document's clock host at the logger when the options ask
 * for it, builds the device, then connects it through the given callback or through the document
 * in logger mode.
 */
#include "calibration/CalibrationJob.h"

#include "document/TidemarkDoc.h"

namespace calibration {

bool StartCalibrationJob(CTidemarkDoc& doc, const SensorCalibOptions& options,
                         platform::ProfileStore* profile, const ConnectSource& connect) {
    if (options.connectToLogger) doc.SetClockHost(options.loggerAddress);
    std::unique_ptr<CDevice> device = MakeCalibrationDevice(options, profile);
    if (connect) return connect(std::move(device));
    return doc.ConnectDevice(std::move(device), CTidemarkDoc::kLoggerMode);
}

}  // namespace calibration
