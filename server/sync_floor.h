// Sync floor: an SQLite VFS over the default one whose every sync takes at least a given time,
// for benchmarks and tests that must see the cloud on a disk slower than the machine's.
#pragma once

namespace tavrik::server {

// The name of a VFS (registered once per floor, for the life of the process) that syncs as the
// default VFS does and then waits out the rest of `floor_ms`, to pass to sqlite3_open_v2;
// nullptr (the default VFS) for a floor of 0 or less. Thread-safe.
const char* sync_floor_vfs(int floor_ms);

}  // namespace tavrik::server
