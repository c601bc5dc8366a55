#pragma once
// read's historian:CONNINFO?job=ID[&rate=N] source: one stored job read as its data file.
#include <memory>
#include <string>

#include "link/Device.h"

// text is what follows "historian:"; an empty CONNINFO takes the configuration's (HELMSCOPE_HOME)
// or libpq's environment. False with error set when the text is no such source.
bool MakeHistorianSource(const std::string& text, std::unique_ptr<CDevice>& device, std::string& error);
