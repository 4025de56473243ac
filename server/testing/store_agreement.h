// Memory against disk: random writes through a TreeService, then a restart on the same file,
// and a comparison of the tree that was served with the tree that was stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrik::server::testing {

// Runs `ops` writes (PUT, PATCH, POST and DELETE over a few short keys, with plain values,
// objects, nulls and empty objects, server values among them) chosen by `next`, restarting
// on the same file every `restart_every` writes and at the end. Returns "" when every
// restart found the tree that had been served, else what differed. `folder` must exist.
std::string check_store_agreement(const std::string& folder,
                                  const std::function<std::uint32_t()>& next, std::size_t ops,
                                  std::size_t restart_every);

}  // namespace tavrik::server::testing
