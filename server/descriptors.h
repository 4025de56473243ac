// The process's file-descriptor limit and the connection cap that fits below it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik::server {

// Descriptors kept free for the database file, its journal, the listening socket, logs and
// outgoing connections, so a full house of clients never locks the cloud out of its files.
inline constexpr std::uint64_t k_reserved_descriptors = 64;

// Raises the soft limit on open files to the hard limit; returns the soft limit now in force
// (unchanged when raising fails).
std::uint64_t raise_descriptor_limit();

// The soft limit now in force.
std::uint64_t descriptor_limit();

// How many client connections to take: `wanted`, but never so many that the descriptors
// reserved above run out under `limit`.
std::size_t connection_cap(std::uint64_t limit, std::size_t wanted);

}  // namespace tavrik::server
