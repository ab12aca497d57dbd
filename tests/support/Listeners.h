#pragma once

#include <string>
#include <vector>

namespace vessora::test {

/// The TCP sockets of this machine that listen, as the kernel lists them in /proc/net/tcp and
/// /proc/net/tcp6: what a server accepts connections on, whatever it says of itself.
struct Listener {
    /// "127.0.0.1:3050", "0.0.0.0:3050", "[::1]:3050", "[::]:3050" (an IPv6 socket on every
    /// address, which takes IPv4 connections too unless it is IPv6 only).
    std::string address;
    int port = 0;
    /// The socket's inode, by which a process's file descriptors name it.
    unsigned long inode = 0;
};

/// Every listening socket of the machine; throws std::runtime_error when the kernel's table of
/// IPv4 sockets cannot be read (the IPv6 one is absent on a machine without IPv6).
std::vector<Listener> listeners();

/// The addresses of the listening sockets that the process `pid` holds open, sorted.
std::vector<std::string> addressesListenedOnBy(int pid);

/// The addresses that listen on `port`, whichever process holds them, sorted.
std::vector<std::string> addressesListeningOn(int port);

} // namespace vessora::test
