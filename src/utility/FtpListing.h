#pragma once
// What an FTP server's listings of the logger's card say, as pure functions over their text. Each
// takes every line end (LF, CR LF or a lone CR) and leaves out empty lines, "." and "..".
#include <string>
#include <string_view>
#include <vector>

namespace utility {

// A file of the card and its size in bytes (-1 when the listing does not give it).
struct FtpFileEntry {
    std::string name;
    long long size = -1;
    bool operator==(const FtpFileEntry&) const = default;
};

// The names of a name listing (NLST): one a line, a leading "/" taken off.
std::vector<std::string> ParseNameListing(std::string_view listing);

// The files of a machine listing (MLSD): "fact=value;...; NAME" lines whose "type" fact is "file"
// or missing (folders and other kinds are left out); the size from the "size" fact.
std::vector<FtpFileEntry> ParseMachineListing(std::string_view listing);

// The files of a long listing (LIST) in the Unix form ("-rw-r--r-- 1 owner group 1234 Jan 05
// 12:00 NAME", the group may be missing) or the DOS form ("01-05-24  03:04PM  1234 NAME",
// "<DIR>" for a folder). Folders, links and lines of neither form are left out.
std::vector<FtpFileEntry> ParseLongListing(std::string_view listing);

}  // namespace utility
