// helmscope-logger-sim: a stand-in for the Stravik field logger, bound to loopback only.
#include <cstdio>
#include <cstring>

#include "Version.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("%s\n", HELMSCOPE_VERSION);
            return 0;
        }
    }
    std::printf("Usage: helmscope-logger-sim [--version]\n");
    return 0;
}
