#pragma once
// The logger-style header text (line feeds only) written by sources that imitate a logger.
#include <string>

#include "jobdata/JobHeader.h"

std::string FormatHeaderText(const JobHeader& header);
