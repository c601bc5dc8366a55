#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/LoggerFtp.h"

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
    for (const Case& c : cases) EXPECT_EQ(utility::ParseNameListing(c.listing), c.names) << c.listing;
}
