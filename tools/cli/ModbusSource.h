#pragma once
#include <memory>
#include <string>

#include "link/Device.h"

// The Modbus device for modbus:PORT from the configuration's Modbus settings (not opened yet).
bool MakeModbusSource(const std::string& port, std::unique_ptr<CDevice>& out, std::string& error);
