#pragma once
// The few socket operations the proxy needs, on non-blocking descriptors, each
// wait also ending when the given event fires.
#include "common/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace faultproxy {

using common::UniqueFd;

struct Endpoint {
    std::string host; // name, dotted IPv4, or IPv6 without brackets
    std::string port; // decimal
};

enum class IoResult { Done, Failed, Interrupted };

// A listening socket; throws std::runtime_error with the reason on failure.
UniqueFd ListenOn(const Endpoint& where);
int LocalPort(int socketFd);

// Connects within the time-out; an empty result means failure or interruption,
// and `error` then says which.
UniqueFd ConnectTo(const Endpoint& target, std::chrono::milliseconds timeout, int interruptFd,
                   std::string& error);

void SetNoDelay(int socketFd);

// Writes every byte unless the peer fails or one of the interrupt descriptors
// becomes readable first.
IoResult WriteAll(int socketFd, const char* data, std::size_t size, int interruptFd1, int interruptFd2);

// Bytes written to a socket that the peer has not acknowledged yet.
std::size_t UnsentBytes(int socketFd);

} // namespace faultproxy
