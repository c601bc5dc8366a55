// The profile (Helmscope.ini) from any bytes: reading never crashes, and what was read survives a
// write and a second read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ProfileStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The folder is made once per process and every input reuses the same Helmscope.ini, which the
    // write below overwrites each run; if mkdtemp fails, no usable path exists, so the run aborts.
    static const std::string path = [] {
        char folder[] = "/tmp/helmscope-fuzz-profile-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        return std::string(folder) + "/Helmscope.ini";
    }();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    platform::ProfileStore store(path);
    store.Reload();
    const std::string before = store.GetString("Recent File List", "File1");
    // The default of -7 lets a missing key and a read number be compared the same way after the
    // second read.
    const int number = store.GetInt("Settings", "Port", -7);
    (void)store.GetBinary("Settings", "WindowPlacement");
    // A failed write ends the run unchecked, since only a profile that was written can be asked to
    // read back.
    if (!store.WriteString("Fuzz", "Entry", "value\r\nwith\\escapes")) return 0;
    platform::ProfileStore again(path);
    again.Reload();
    // The second store reads the rewritten file afresh, so the values read before must survive
    // adding the Fuzz section, and the CR, LF and backslash must come back as written.
    if (again.GetString("Recent File List", "File1") != before) std::abort();
    if (again.GetInt("Settings", "Port", -7) != number) std::abort();
    if (again.GetString("Fuzz", "Entry") != "value\r\nwith\\escapes") std::abort();
    return 0;
}
