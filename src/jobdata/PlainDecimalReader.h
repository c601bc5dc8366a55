#pragma once
// PlainDecimal (see PlainDecimal.h) with blanks, tabs and commas as the separators, as the data
// lines and the overlay files have them, taking a whole number in one step where the processor
// allows: on x86-64 with SSSE3, a number with at least 17 readable bytes from its start is read
// from one 16-byte load (a mask finds the point and the end, one shuffle drops the point and
// aligns the digits, three multiply-adds sum them). The same bits and the same end as
// PlainDecimal; other forms, and numbers too near the end of what may be read, go to
// PlainDecimal.
//
// `readable` (at or past `end`) bounds what may be read: a caller whose line sits in a larger
// buffer passes the buffer's end, so that the last numbers of a line take the one-step path too.
// Nothing at or past `end` ever counts as part of a number.
namespace jobdata {

// The plain decimals that follow each other from p on, each after any separators: at most
// `room` of them into out, their count returned. p is left past the last one read, or where the
// first token that is not a plain decimal starts (its separators skipped), or at end.
int ReadPlainDecimals(const char*& p, const char* end, const char* readable, double* out, int room);
// The same a number at a time through PlainDecimal: what ReadPlainDecimals does on processors
// without the one-step path.
int ReadPlainDecimalsPortable(const char*& p, const char* end, double* out, int room);

}  // namespace jobdata
