/*
 * Reads the kernel's TCP socket tables under /proc to list listening sockets as printable
 * addresses with their port and inode, and matches them against a process's open file descriptors.
 * readTable parses each table row and keeps only listening ones, and addressText turns the table's
 * hexadecimal address into text. socketsOf collects the socket inodes behind /proc/PID/fd, so
 * addressesListenedOnBy can intersect the two sets.
 */
#include "Listeners.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <stdexcept>

namespace vessora::test {
namespace {

/// The state the kernel's tables give a listening socket (TCP_LISTEN).
constexpr const char* listening = "0A";

/// One 32-bit word of an address as the tables print it: the word's value in this machine's
/// byte order, in eight hexadecimal digits.
std::uint32_t word(const std::string& hex, std::size_t at) {
    // Parsing the eight digits and storing the value unchanged puts the bytes back in address
    // order on the same machine, so 0100007F becomes 127.0.0.1.
    return static_cast<std::uint32_t>(std::stoul(hex.substr(at, 8), nullptr, 16));
}

/// "ADDRESS:PORT" of a table's local address, "0100007F:0BEA" or 32 digits and a port.
std::string addressText(const std::string& local, int& port) {
    const auto colon = local.find(':');
    if (colon == std::string::npos)
        throw std::runtime_error("unexpected local address in the socket table: " + local);
    const std::string hex = local.substr(0, colon);
    // The port is hexadecimal too: 0BEA is 3050.
    port = static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16));
    char text[INET6_ADDRSTRLEN] = {};
    if (hex.size() == 8) {
        in_addr a{};
        a.s_addr = word(hex, 0);
        inet_ntop(AF_INET, &a, text, sizeof text);
        return std::string(text) + ":" + std::to_string(port);
    }
    if (hex.size() != 32)
        throw std::runtime_error("unexpected local address in the socket table: " + local);
    in6_addr a{};
    // An IPv6 address is four such words, each copied with its bytes unchanged into its place in
    // the sixteen-byte address.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t w = word(hex, 8 * i);
        std::memcpy(a.s6_addr + 4 * i, &w, sizeof w);
    }
    inet_ntop(AF_INET6, &a, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

void readTable(const char* file, bool required, std::vector<Listener>& into) {
    std::ifstream in(file);
    if (!in) {
        // Only the IPv4 table is required; a missing IPv6 table leaves the list as it was.
        if (required)
            throw std::runtime_error(std::string("cannot read ") + file);
        return;
    }
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout
        // inode ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // Ten fields are read so that the inode in the tenth column is reached. A row with fewer
        // fields throws rather than being skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            throw std::runtime_error(std::string("unexpected line in ") + file + ": " + line);
        if (state != listening)
            continue;
        Listener l;
        l.address = addressText(local, l.port);
        l.inode = inode;
        into.push_back(l);
    }
}

/// The inodes of the sockets among the open files of `pid`.
std::set<unsigned long> socketsOf(int pid) {
    std::set<unsigned long> inodes;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    std::filesystem::directory_iterator it(fds, ec);
    if (ec)
        throw std::runtime_error("cannot list the open files of process " + std::to_string(pid) +
                                 ": " + ec.message());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
        // Links that fail to read are skipped, since descriptors can close during the listing. A
        // socket link reads socket:[12345], and stoul stops at the closing bracket.
        if (!linkError && target.rfind("socket:[", 0) == 0)
            inodes.insert(std::stoul(target.substr(8)));
    }
    return inodes;
}

} // namespace

std::vector<Listener> listeners() {
    std::vector<Listener> all;
    readTable("/proc/net/tcp", true, all);
    readTable("/proc/net/tcp6", false, all);
    return all;
}

std::vector<std::string> addressesListenedOnBy(int pid) {
    const std::set<unsigned long> held = socketsOf(pid);
    std::vector<std::string> addresses;
    for (const Listener& l : listeners())
        if (held.count(l.inode))
            addresses.push_back(l.address);
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

std::vector<std::string> addressesListeningOn(int port) {
    std::vector<std::string> addresses;
    for (const Listener& l : listeners())
        if (l.port == port)
            addresses.push_back(l.address);
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

} // namespace vessora::test
