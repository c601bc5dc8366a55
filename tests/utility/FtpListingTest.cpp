/*
 * Table-driven checks of the three FTP listing parsers: bare names, machine listing facts and long
 * Unix or DOS lines. Each case feeds one listing text to its parser and compares the whole result,
 * printing the listing when they differ.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/LoggerFtp.h"

// CR, LF and CRLF all end a name, and a final name without a line end still counts. A leading
// slash is stripped, while ".", ".." and blank lines give no name.
TEST(FtpListing, NamesFromEveryLineEnd) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string listing;
        Names names;
    } cases[] = {
        {"JOB1.TDG\r\nJOB1.CSV\r\n", {"JOB1.TDG", "JOB1.CSV"}},
        {"JOB1.TDG\nJOB1.CSV", {"JOB1.TDG", "JOB1.CSV"}},
        // A server with CR-only line ends lists every name, not one name holding them all.
        {"JOB1.TDG\rJOB1.CSV\r", {"JOB1.TDG", "JOB1.CSV"}},
        {"/JOB1.TDG\r\n.\r\n..\r\n\r\n\r\nX", {"JOB1.TDG", "X"}},
        {"", {}},
        {"\r\n\r", {}},
    };
    // An empty listing, and one made only of line ends, both give an empty list.
    for (const Case& c : cases) EXPECT_EQ(utility::ParseNameListing(c.listing), c.names) << c.listing;
}

// Only entries whose type is file, or that have no type, are kept. A size that is missing, not a
// number or too large for the size field gives -1.
TEST(FtpListing, MachineListingGivesFilesWithTheirSizes) {
    using Files = std::vector<utility::FtpFileEntry>;
    struct Case {
        std::string listing;
        Files files;
    } cases[] = {
        {"type=file;size=10; A.CSV\r\ntype=dir; B\r\n", {{"A.CSV", 10}}},
        // Facts in any case and order; a name keeps its blanks and semicolons.
        {"Size=7;TYPE=File; name with; blanks.tdg\n", {{"name with; blanks.tdg", 7}}},
        // No type: a file; no size, or a size that is no number: not known.
        {"modify=20240101000000; C.TDG\rtype=file;size=12x; D.TDG\r", {{"C.TDG", -1}, {"D.TDG", -1}}},
        {"type=cdir; .\r\ntype=pdir; ..\r\ntype=OS.unix=slink:/x; L\r\n", {}},
        {"nofacts\r\n; \r\n", {}},
        {"type=file;size=99999999999999999999; HUGE\r\n", {{"HUGE", -1}}},
    };
    // Directory, current, parent and link entries are dropped, and so are lines that have no "; "
    // separator before the name.
    for (const Case& c : cases) EXPECT_EQ(utility::ParseMachineListing(c.listing), c.files) << c.listing;
}

// Only regular files ('-' lines, or DOS lines with a size) are kept. The name is the rest of the
// line after the time, blanks included, and a line with or without a group column is accepted.
TEST(FtpListing, LongListingGivesFilesWithTheirSizes) {
    using Files = std::vector<utility::FtpFileEntry>;
    struct Case {
        std::string listing;
        Files files;
    } cases[] = {
        {"-rw-r--r--    1 ftp      ftp          1234 Jan 05 12:00 JOB1.TDG\r\n", {{"JOB1.TDG", 1234}}},
        {"-rw-r--r-- 1 ftp 77 Mar  9  2023 no group.csv\n", {{"no group.csv", 77}}},
        {"drwxr-xr-x 2 ftp ftp 4096 Jan 05 12:00 folder\r\nlrwxrwxrwx 1 ftp ftp 3 Jan 05 12:00 l -> x\r\n",
         {}},
        {"01-05-24  03:04PM                 5555 DOS NAME.TDG\r\n01-05-2024  11:59 PM  <DIR>  sub\r\n",
         {{"DOS NAME.TDG", 5555}}},
        {"total 12\r\nnot a listing line\r\n-rw-r--r-- 1 a b 5 Foo 05 12:00 odd\r\n", {}},
    };
    // Summary, unreadable and bad-month lines give nothing rather than an error.
    for (const Case& c : cases) EXPECT_EQ(utility::ParseLongListing(c.listing), c.files) << c.listing;
}
