#pragma once
// An export, report or page never takes the place of one of the job's own files (its job file,
// its data file, an overlay it was drawn with): writing a LAS or PDF file over the recording would
// destroy it. The desktop asks before such a replacement, the command line refuses it unless told.
#include <string>
#include <vector>

// Whether a and b name one file: the same file when both exist, else the same path once resolved.
bool SameFile(const std::string& a, const std::string& b);

// The first of `inputs` that writing `output` would replace; "" when none.
std::string OwnFileReplacedBy(const std::string& output, const std::vector<std::string>& inputs);

// "<output> is the job's own file <input>: writing there would replace it"
std::string OwnFileText(const std::string& output, const std::string& input);
