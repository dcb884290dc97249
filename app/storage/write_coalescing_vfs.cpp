/*
 * Provides a SQLite file layer that joins adjoining small writes in a 64 KiB buffer per open file
 * and hands them to the default layer as larger ones. write_coalescing_vfs registers the layer and
 * returns the name to open a connection with. For each file, x_open sets up the real file behind a
 * CoalescingFile and selects the method table through which SQLite makes its later calls. x_write
 * fills the buffer, and flush empties it before operations that depend on the file's content, such
 * as reads, syncs, size queries and unlocks. Until then the gathered bytes are visible to nobody
 * else reading the file.
 */
#include "app/storage/write_coalescing_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <new>

namespace tz::storage {

namespace {

// The default layer writes at most 128 KiB less one byte per call.
constexpr int kCapacity = 1 << 16;

// A file of the layer: the real file of the default layer right behind it,
// and the writes gathered so far (`length` bytes meant for `offset`).
struct CoalescingFile {
    // Must stay the first member: SQLite only knows the address of this sqlite3_file, and of()
    // casts it back to the whole structure.
    sqlite3_file base;
    sqlite3_file* real;
    // SQLite supplies raw memory for the structure, so x_open constructs this member in place and
    // x_close destroys it by hand.
    std::unique_ptr<char[]> buffer;
    sqlite3_int64 offset;
    // Zero means that nothing is gathered, and `offset` then has no meaning.
    int length;
};

CoalescingFile* of(sqlite3_file* file) { return reinterpret_cast<CoalescingFile*>(file); }

int flush(CoalescingFile* f) {
    if (f->length == 0) return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->buffer.get(), f->length, f->offset);
    // Cleared even when the write failed: the error is returned once and the same bytes are not
    // tried again.
    f->length = 0;
    return rc;
}

int x_close(sqlite3_file* file) {
    CoalescingFile* f = of(file);
    const int flushed = flush(f);
    // The real file is closed even after a failed flush, so its handle is not leaked; the flush
    // error then takes precedence over the result of closing.
    const int closed = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    f->buffer.~unique_ptr();
    return flushed != SQLITE_OK ? flushed : closed;
}

int x_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    CoalescingFile* f = of(file);
    // The requested range may overlap gathered bytes that the real file does not hold yet.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    CoalescingFile* f = of(file);
    const bool follows = f->length > 0 && offset == f->offset + f->length;
    // With 4096-byte pages written in sequence, 16 fill the buffer exactly (61440 + 4096 = 65536).
    // The 17th no longer fits, so the 16 go out in one write and it starts the next batch.
    if (follows && f->length + amount <= kCapacity) {
        std::memcpy(f->buffer.get() + f->length, data, static_cast<std::size_t>(amount));
        f->length += amount;
        return SQLITE_OK;
    }
    // Older bytes must reach the file first. If the same page is written twice, the second write
    // does not follow the first, and writing them in this order leaves the newer content in place.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    // A block as large as the buffer gains nothing from being copied and goes straight through;
    // the buffer is empty at this point.
    if (amount >= kCapacity) return f->real->pMethods->xWrite(f->real, data, amount, offset);
    std::memcpy(f->buffer.get(), data, static_cast<std::size_t>(amount));
    f->offset = offset;
    f->length = amount;
    return SQLITE_OK;
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
    CoalescingFile* f = of(file);
    // Gathered bytes beyond the new size would otherwise be written after the cut and make the
    // file grow again.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xTruncate(f->real, size);
}

int x_sync(sqlite3_file* file, int flags) {
    CoalescingFile* f = of(file);
    // Without this the sync would report success while the latest writes were still only in
    // memory.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
    CoalescingFile* f = of(file);
    // Gathered bytes may extend the file: with one 4096-byte page gathered for a new file, the
    // real size would still be 0.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int x_lock(sqlite3_file* file, int level) { return of(file)->real->pMethods->xLock(of(file)->real, level); }

int x_unlock(sqlite3_file* file, int level) {
    CoalescingFile* f = of(file);
    // Other connections may read once the lock is lowered, so the bytes must be in the file before
    // that. If writing them fails, the lock is left as it was.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xUnlock(f->real, level);
}

int x_check_reserved_lock(sqlite3_file* file, int* out) {
    return of(file)->real->pMethods->xCheckReservedLock(of(file)->real, out);
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
    CoalescingFile* f = of(file);
    // Some control codes make the real layer act on the file itself, for example on its size, so
    // it has to be up to date first.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_sector_size(sqlite3_file* file) { return of(file)->real->pMethods->xSectorSize(of(file)->real); }

int x_device_characteristics(sqlite3_file* file) {
    return of(file)->real->pMethods->xDeviceCharacteristics(of(file)->real);
}

// The shared-memory index of a write-ahead log goes straight to the real
// file; what is gathered is written out before the index changes, so that
// the index never names frames that are not in the file yet.
int x_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    CoalescingFile* f = of(file);
    return f->real->pMethods->xShmMap(f->real, region, size, extend, out);
}

int x_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    CoalescingFile* f = of(file);
    // Locks are both taken and released through this call, so a writer's frames are in the file
    // before it gives up its write lock.
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}

void x_shm_barrier(sqlite3_file* file) {
    CoalescingFile* f = of(file);
    flush(f);
    f->real->pMethods->xShmBarrier(f->real);
}

int x_shm_unmap(sqlite3_file* file, int delete_flag) {
    CoalescingFile* f = of(file);
    return f->real->pMethods->xShmUnmap(f->real, delete_flag);
}

// Version 2 (shared memory, for a real file that has it) but no
// memory-mapped reads, which would bypass the gathered writes.
sqlite3_io_methods methods_of_version(int version) {
    // Zero-filled, so members that are not set below stay null.
    sqlite3_io_methods methods{};
    methods.iVersion = version;
    methods.xClose = x_close;
    methods.xRead = x_read;
    methods.xWrite = x_write;
    methods.xTruncate = x_truncate;
    methods.xSync = x_sync;
    methods.xFileSize = x_file_size;
    methods.xLock = x_lock;
    methods.xUnlock = x_unlock;
    methods.xCheckReservedLock = x_check_reserved_lock;
    methods.xFileControl = x_file_control;
    methods.xSectorSize = x_sector_size;
    methods.xDeviceCharacteristics = x_device_characteristics;
    // With version 1 SQLite does not look at the shared-memory members, so they may remain null.
    if (version >= 2) {
        methods.xShmMap = x_shm_map;
        methods.xShmLock = x_shm_lock;
        methods.xShmBarrier = x_shm_barrier;
        methods.xShmUnmap = x_shm_unmap;
    }
    return methods;
}

// Each open file points to one of these two tables, so they must outlive all of them.
const sqlite3_io_methods kMethodsWithoutShm = methods_of_version(1);
const sqlite3_io_methods kMethodsWithShm = methods_of_version(2);

sqlite3_vfs* real_vfs() { return sqlite3_vfs_find(nullptr); }

int x_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    CoalescingFile* f = of(file);
    // SQLite calls xClose only on a file whose methods are set. Keeping them null until the end
    // means x_close never sees a half-built file.
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    sqlite3_vfs* real = real_vfs();
    const int rc = real->xOpen(real, name, f->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    // The non-throwing form is used because an exception must not pass through SQLite's C code; a
    // failed allocation becomes SQLITE_NOMEM instead.
    new (&f->buffer) std::unique_ptr<char[]>(new (std::nothrow) char[kCapacity]);
    if (!f->buffer) {
        f->buffer.~unique_ptr();
        // x_close will not be called for this file, so the real one, already open, is closed here.
        if (f->real->pMethods) f->real->pMethods->xClose(f->real);
        return SQLITE_NOMEM;
    }
    f->offset = 0;
    f->length = 0;
    // A real file of version 3 also gets the version 2 table, which keeps SQLite from using
    // memory-mapped reads.
    f->base.pMethods = f->real->pMethods->iVersion >= 2 ? &kMethodsWithShm : &kMethodsWithoutShm;
    (void)vfs;
    return SQLITE_OK;
}

// Everything but opening goes straight to the default layer.
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    // The default layer is passed as the first argument in place of this one, since its functions
    // may use fields of their own structure.
    return real_vfs()->xDelete(real_vfs(), name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real_vfs()->xAccess(real_vfs(), name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return real_vfs()->xFullPathname(real_vfs(), name, size, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return real_vfs()->xDlOpen(real_vfs(), name); }
void x_dl_error(sqlite3_vfs*, int size, char* out) { real_vfs()->xDlError(real_vfs(), size, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return real_vfs()->xDlSym(real_vfs(), handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle) { real_vfs()->xDlClose(real_vfs(), handle); }
int x_randomness(sqlite3_vfs*, int size, char* out) { return real_vfs()->xRandomness(real_vfs(), size, out); }
int x_sleep(sqlite3_vfs*, int microseconds) { return real_vfs()->xSleep(real_vfs(), microseconds); }
int x_current_time(sqlite3_vfs*, double* out) { return real_vfs()->xCurrentTime(real_vfs(), out); }
int x_get_last_error(sqlite3_vfs*, int size, char* out) {
    return real_vfs()->xGetLastError ? real_vfs()->xGetLastError(real_vfs(), size, out) : 0;
}

}  // namespace

const char* write_coalescing_vfs() {
    // Initialised on the first call only, even with several threads, so the layer is registered
    // once. SQLite keeps the pointer to `vfs`, which is why that is static too.
    static const char* const name = [] {
        static sqlite3_vfs vfs{};
        sqlite3_vfs* real = real_vfs();
        vfs.iVersion = 1;
        // SQLite allocates this many bytes per file. If CoalescingFile takes 40 and the real file
        // 120, it reserves 160 and the real file starts at byte 40, where x_open places it.
        vfs.szOsFile = static_cast<int>(sizeof(CoalescingFile)) + real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = "tz-write-coalescing";
        vfs.xOpen = x_open;
        vfs.xDelete = x_delete;
        vfs.xAccess = x_access;
        vfs.xFullPathname = x_full_pathname;
        vfs.xDlOpen = x_dl_open;
        vfs.xDlError = x_dl_error;
        vfs.xDlSym = x_dl_sym;
        vfs.xDlClose = x_dl_close;
        vfs.xRandomness = x_randomness;
        vfs.xSleep = x_sleep;
        vfs.xCurrentTime = x_current_time;
        vfs.xGetLastError = x_get_last_error;
        // The 0 keeps this layer from becoming the default. Otherwise real_vfs would find this
        // layer itself and its calls would recurse without end.
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

}  // namespace tz::storage
