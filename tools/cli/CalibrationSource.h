#pragma once
#include <memory>
#include <string>

#include "link/Device.h"

// The calibration job for calibration:sensor[?...] or calibration:switch?... (text after
// "calibration:"), not opened yet.
bool MakeCalibrationSource(const std::string& text, std::unique_ptr<CDevice>& out, std::string& error);
