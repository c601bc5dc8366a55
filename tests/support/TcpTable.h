#pragma once
// The TCP sockets of this network namespace as the kernel lists them (/proc/net/tcp and tcp6),
// for tests that wait until a client has got as far as a connection: a connect under way
// (SYN sent, for a listener that never completes it) or a connection made.
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

enum class TcpState { Established = 0x01, SynSent = 0x02 };

// How many sockets in the state have the port at their far end (clients of a local server).
inline int SocketsTo(int port, TcpState state) {
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, st;
            if (!(fields >> slot >> local >> remote >> st)) continue;
            const auto colon = remote.rfind(':');
            if (colon == std::string::npos) continue;
            if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port &&
                std::stoi(st, nullptr, 16) == static_cast<int>(state))
                ++count;
        }
    }
    return count;
}

}  // namespace test_support
