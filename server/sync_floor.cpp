// Sync floor: every file method is the default VFS's own, the sync waits out the floor after it.
#include "server/sync_floor.h"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrik::server {

namespace {

// A file of this VFS: its own methods first, the default VFS's file right after (SQLite
// allocates szOsFile bytes for both).
struct FloorFile {
    sqlite3_file base;
    int floor_ms;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FloorFile* of(sqlite3_file* f) {
    return reinterpret_cast<FloorFile*>(f);
}
const sqlite3_io_methods* real_methods(sqlite3_file* f) {
    return of(f)->real()->pMethods;
}

int floor_sync(sqlite3_file* f, int flags) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = real_methods(f)->xSync(of(f)->real(), flags);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(of(f)->floor_ms));
    return rc;
}

int floor_close(sqlite3_file* f) {
    const int rc = real_methods(f)->xClose(of(f)->real());
    f->pMethods = nullptr;
    return rc;
}

// The methods of a file: the real file's, through it, but for the sync. Filled in for the
// version of the real methods, so what the default VFS lacks stays missing.
sqlite3_io_methods methods_over(const sqlite3_io_methods& real) {
    sqlite3_io_methods m{};
    m.iVersion = real.iVersion;
    m.xClose = floor_close;
    m.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
        return real_methods(f)->xRead(of(f)->real(), p, n, at);
    };
    m.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
        return real_methods(f)->xWrite(of(f)->real(), p, n, at);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return real_methods(f)->xTruncate(of(f)->real(), size);
    };
    m.xSync = floor_sync;
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return real_methods(f)->xFileSize(of(f)->real(), size);
    };
    m.xLock = [](sqlite3_file* f, int level) {
        return real_methods(f)->xLock(of(f)->real(), level);
    };
    m.xUnlock = [](sqlite3_file* f, int level) {
        return real_methods(f)->xUnlock(of(f)->real(), level);
    };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return real_methods(f)->xCheckReservedLock(of(f)->real(), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return real_methods(f)->xFileControl(of(f)->real(), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) { return real_methods(f)->xSectorSize(of(f)->real()); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
        return real_methods(f)->xDeviceCharacteristics(of(f)->real());
    };
    if (real.iVersion >= 2) {
        m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return real_methods(f)->xShmMap(of(f)->real(), page, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return real_methods(f)->xShmLock(of(f)->real(), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { real_methods(f)->xShmBarrier(of(f)->real()); };
        m.xShmUnmap = [](sqlite3_file* f, int remove) {
            return real_methods(f)->xShmUnmap(of(f)->real(), remove);
        };
    }
    if (real.iVersion >= 3) {
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return real_methods(f)->xFetch(of(f)->real(), at, n, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
            return real_methods(f)->xUnfetch(of(f)->real(), at, p);
        };
    }
    return m;
}

// One registered VFS: its SQLite record, its name, and the methods of its files (made from
// the first real file's, which every file of the default VFS shares).
struct FloorVfs {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    int floor_ms = 0;
    std::string name;
    std::once_flag methods_made;
    sqlite3_io_methods methods{};
};

FloorVfs* vfs_of(sqlite3_vfs* v) {
    return static_cast<FloorVfs*>(v->pAppData);
}

int floor_open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    FloorVfs* self = vfs_of(v);
    FloorFile* file = of(f);
    file->base.pMethods = nullptr;
    file->floor_ms = self->floor_ms;
    const int rc = self->real->xOpen(self->real, name, file->real(), flags, out_flags);
    if (file->real()->pMethods == nullptr) return rc;
    std::call_once(self->methods_made,
                   [&] { self->methods = methods_over(*file->real()->pMethods); });
    file->base.pMethods = &self->methods;
    return rc;
}

sqlite3_vfs* real_of(sqlite3_vfs* v) {
    return vfs_of(v)->real;
}

// Every other call of the VFS is the default's, made with the default VFS's own record.
void forward_the_rest(sqlite3_vfs& v) {
    v.xDelete = [](sqlite3_vfs* s, const char* n, int d) {
        return real_of(s)->xDelete(real_of(s), n, d);
    };
    v.xAccess = [](sqlite3_vfs* s, const char* n, int f, int* out) {
        return real_of(s)->xAccess(real_of(s), n, f, out);
    };
    v.xFullPathname = [](sqlite3_vfs* s, const char* n, int size, char* out) {
        return real_of(s)->xFullPathname(real_of(s), n, size, out);
    };
    v.xDlOpen = [](sqlite3_vfs* s, const char* n) { return real_of(s)->xDlOpen(real_of(s), n); };
    v.xDlError = [](sqlite3_vfs* s, int n, char* out) { real_of(s)->xDlError(real_of(s), n, out); };
    v.xDlSym = [](sqlite3_vfs* s, void* h, const char* n) {
        return real_of(s)->xDlSym(real_of(s), h, n);
    };
    v.xDlClose = [](sqlite3_vfs* s, void* h) { real_of(s)->xDlClose(real_of(s), h); };
    v.xRandomness = [](sqlite3_vfs* s, int n, char* out) {
        return real_of(s)->xRandomness(real_of(s), n, out);
    };
    v.xSleep = [](sqlite3_vfs* s, int us) { return real_of(s)->xSleep(real_of(s), us); };
    v.xCurrentTime = [](sqlite3_vfs* s, double* out) {
        return real_of(s)->xCurrentTime(real_of(s), out);
    };
    v.xGetLastError = [](sqlite3_vfs* s, int n, char* out) {
        return real_of(s)->xGetLastError(real_of(s), n, out);
    };
    if (v.iVersion >= 2 && v.xCurrentTimeInt64 != nullptr) {
        v.xCurrentTimeInt64 = [](sqlite3_vfs* s, sqlite3_int64* out) {
            return real_of(s)->xCurrentTimeInt64(real_of(s), out);
        };
    }
    // The system-call overrides are for SQLite's own tests; this VFS offers none.
    if (v.iVersion >= 3) {
        v.xSetSystemCall = nullptr;
        v.xGetSystemCall = nullptr;
        v.xNextSystemCall = nullptr;
    }
}

}  // namespace

const char* sync_floor_vfs(int floor_ms) {
    if (floor_ms <= 0) return nullptr;
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<FloorVfs>> made;  // lives as long as the process
    std::lock_guard lock(mutex);
    auto& slot = made[floor_ms];
    if (slot) return slot->name.c_str();
    auto v = std::make_unique<FloorVfs>();
    v->real = sqlite3_vfs_find(nullptr);
    v->floor_ms = floor_ms;
    v->name = "tavrik-sync-floor-" + std::to_string(floor_ms) + "ms";
    v->vfs = *v->real;
    forward_the_rest(v->vfs);
    v->vfs.zName = v->name.c_str();
    v->vfs.pAppData = v.get();
    v->vfs.pNext = nullptr;
    v->vfs.szOsFile = static_cast<int>(sizeof(FloorFile)) + v->real->szOsFile;
    v->vfs.xOpen = floor_open;
    if (sqlite3_vfs_register(&v->vfs, 0) != SQLITE_OK) return nullptr;
    slot = std::move(v);
    return slot->name.c_str();
}

}  // namespace tavrik::server
