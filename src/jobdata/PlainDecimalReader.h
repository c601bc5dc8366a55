#pragma once
// PlainDecimal (see PlainDecimal.h) with blanks, tabs and commas as the separators, as the data
// lines and the overlay files have them, taking a whole number in one step where the processor
// allows: on x86-64 with SSSE3, a number with at least 17 bytes after its start (before `end`) is
// read from one 16-byte load (a mask finds the point and the end, one shuffle drops the point
// and aligns the digits, three multiply-adds sum them). The same bits and the same end as
// PlainDecimal; other forms and the last bytes of a line go to PlainDecimal.
namespace jobdata {

bool ReadPlainDecimal(const char* p, const char* end, const char*& stop, double& out);

// Whether ReadPlainDecimal takes its one-step path on this processor.
bool PlainDecimalInOneStep();

}  // namespace jobdata
