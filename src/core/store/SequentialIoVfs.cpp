#include "core/store/SequentialIoVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace morvia {

namespace {

constexpr const char* kName = "morvia-sequential";

// Our file object; the real "unix" file follows it in the same allocation.
struct LayerFile
{
    sqlite3_file base;
    sqlite3_io_methods methods;
    sqlite3_file* real;
    unsigned char* buffer; // only while read-ahead is on
    sqlite3_int64 start;
    int length; // valid bytes at start; 0 = nothing to serve
    int nextFill;
    unsigned char* gather; // only while write gathering is on
    sqlite3_int64 gatherStart;
    int gatherLength; // bytes written to the buffer and not yet to the file
    int lost;         // a dropped run's error the engine has yet to hear of
    int lock;
    bool isMain;
    bool usesShm;
};

constexpr size_t kRealOffset =
    (sizeof(LayerFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_vfs g_vfs;

sqlite3_vfs* realVfs()
{
    return static_cast<sqlite3_vfs*>(g_vfs.pAppData);
}
LayerFile* self(sqlite3_file* f)
{
    return reinterpret_cast<LayerFile*>(f);
}
sqlite3_file* real(sqlite3_file* f)
{
    return self(f)->real;
}

void drop(LayerFile* f)
{
    f->length = 0;
}

void switchOff(LayerFile* f)
{
    drop(f);
    sqlite3_free(f->buffer);
    f->buffer = nullptr;
}

// Writes what was gathered. The run is gone whatever the outcome: kept, it
// would be written by some later call, perhaps after the lock was let go and
// another connection had written there. A failed transaction is rolled back
// from the journal, which restores every page the run held.
int flush(LayerFile* f)
{
    if (f->gatherLength == 0)
        return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->gather, f->gatherLength, f->gatherStart);
    f->gatherLength = 0;
    return rc;
}

// For calls whose failure need not end the transaction: the engine ignores
// the answer to hints, and may go on after a failed read. The failure is kept
// for the next call that does end it, so the transaction cannot commit
// without the dropped pages.
int flushOrRemember(LayerFile* f)
{
    const int rc = flush(f);
    if (rc != SQLITE_OK)
        f->lost = rc;
    return rc;
}

// For a write, truncate or sync: a failure of any of these ends the
// transaction (a commit fails, a rollback leaves its journal for the next
// lock), so a dropped run's failure is reported there, once.
int reportLost(LayerFile* f)
{
    const int rc = f->lost;
    f->lost = SQLITE_OK;
    if (rc != SQLITE_OK)
        return rc;
    return flush(f);
}

// Fills the buffer at ofst so that it holds [ofst, ofst + amt); false when the
// read must go to the file instead (past the end, or the fill failed).
bool fill(LayerFile* f, int amt, sqlite3_int64 ofst)
{
    const bool continues = f->length > 0 && ofst >= f->start && ofst <= f->start + f->length;
    f->nextFill =
        continues ? std::min(f->nextFill * 2, SequentialIoVfs::kBufferBytes) : SequentialIoVfs::kFirstFillBytes;
    drop(f);
    sqlite3_int64 size = 0;
    if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK || ofst + amt > size)
        return false;
    const int n = static_cast<int>(std::min<sqlite3_int64>(std::max(f->nextFill, amt), size - ofst));
    if (f->real->pMethods->xRead(f->real, f->buffer, n, ofst) != SQLITE_OK)
        return false;
    f->start = ofst;
    f->length = n;
    return true;
}

int xClose(sqlite3_file* file)
{
    LayerFile* f = self(file);
    switchOff(f);
    // The file is closed either way; what could not be written is lost with
    // the transaction, which the journal undoes.
    const int flushed = flush(f);
    f->lost = SQLITE_OK;
    sqlite3_free(f->gather);
    f->gather = nullptr;
    const int rc = f->real->pMethods->xClose(f->real);
    return flushed != SQLITE_OK ? flushed : rc;
}

int xRead(sqlite3_file* file, void* into, int amt, sqlite3_int64 ofst)
{
    LayerFile* f = self(file);
    if (const int rc = flushOrRemember(f); rc != SQLITE_OK)
        return rc;
    if (f->buffer && !f->usesShm && f->lock >= SQLITE_LOCK_SHARED && amt <= SequentialIoVfs::kBufferBytes) {
        const bool inside = f->length > 0 && ofst >= f->start && ofst + amt <= f->start + f->length;
        if (inside || fill(f, amt, ofst)) {
            std::memcpy(into, f->buffer + (ofst - f->start), static_cast<size_t>(amt));
            return SQLITE_OK;
        }
    }
    return f->real->pMethods->xRead(f->real, into, amt, ofst);
}

int xWrite(sqlite3_file* file, const void* from, int amt, sqlite3_int64 ofst)
{
    LayerFile* f = self(file);
    drop(f);
    if (f->lost != SQLITE_OK)
        return reportLost(f);
    if (f->gather && !f->usesShm && amt > 0) {
        // A write that continues the gathered run joins it; any other
        // write sends the run first, so the file sees writes in their order.
        if (f->gatherLength > 0 && ofst == f->gatherStart + f->gatherLength
            && amt <= SequentialIoVfs::kGatherBytes - f->gatherLength) {
            std::memcpy(f->gather + f->gatherLength, from, static_cast<size_t>(amt));
            f->gatherLength += amt;
            return SQLITE_OK;
        }
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
        if (amt < SequentialIoVfs::kGatherBytes) {
            std::memcpy(f->gather, from, static_cast<size_t>(amt));
            f->gatherStart = ofst;
            f->gatherLength = amt;
            return SQLITE_OK;
        }
    }
    return f->real->pMethods->xWrite(f->real, from, amt, ofst);
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    drop(self(file));
    if (const int rc = reportLost(self(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xTruncate(real(file), size);
}

int xSync(sqlite3_file* file, int flags)
{
    if (const int rc = reportLost(self(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xSync(real(file), flags);
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    if (const int rc = flushOrRemember(self(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFileSize(real(file), size);
}

int xLock(sqlite3_file* file, int level)
{
    // Nothing is gathered across an unlock, so this sends only what was
    // written under the lock held now.
    if (const int rc = flushOrRemember(self(file)); rc != SQLITE_OK)
        return rc;
    const int rc = real(file)->pMethods->xLock(real(file), level);
    if (rc == SQLITE_OK)
        self(file)->lock = std::max(self(file)->lock, level);
    return rc;
}

int xUnlock(sqlite3_file* file, int level)
{
    LayerFile* f = self(file);
    drop(f);
    // Nothing gathered may stay behind once the lock is gone: it is written
    // while the lock is still held, or dropped.
    const int flushed = flush(f);
    // An unlock ends the transaction: a failure it never reported did not let
    // it commit, and the journal undoes what it wrote.
    f->lost = SQLITE_OK;
    // Even a failed unlock may have let go of the lock: count it as released.
    f->lock = std::min(f->lock, level);
    const int rc = f->real->pMethods->xUnlock(f->real, level);
    return flushed != SQLITE_OK ? flushed : rc;
}

int xCheckReservedLock(sqlite3_file* file, int* out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}

int xFileControl(sqlite3_file* file, int op, void* arg)
{
    LayerFile* f = self(file);
    if (op != SequentialIoVfs::kFileControl && op != SequentialIoVfs::kGatherControl) {
        // The engine's commit announces itself this way (a sync hint comes
        // even when it does not sync): whatever was gathered goes first.
        drop(f);
        const int rc = op == SQLITE_FCNTL_SYNC ? reportLost(f) : flushOrRemember(f);
        if (rc != SQLITE_OK)
            return rc;
        return f->real->pMethods->xFileControl(f->real, op, arg);
    }
    if (!f->isMain || !arg)
        return SQLITE_NOTFOUND;
    int* value = static_cast<int*>(arg);
    if (op == SequentialIoVfs::kGatherControl) {
        const int before = f->gather ? 1 : 0;
        if (*value == 0) {
            // Off either way: a failed run is dropped, and its failure waits
            // for the transaction (the caller's answer is the scope's, not
            // the engine's).
            const int rc = flushOrRemember(f);
            sqlite3_free(f->gather);
            f->gather = nullptr;
            if (rc != SQLITE_OK)
                return rc;
        } else if (*value > 0 && !f->gather) {
            f->gather = static_cast<unsigned char*>(sqlite3_malloc(SequentialIoVfs::kGatherBytes));
            if (!f->gather)
                return SQLITE_NOMEM;
            f->gatherLength = 0;
        }
        *value = before;
        return SQLITE_OK;
    }
    const int before = f->buffer ? 1 : 0;
    if (*value == 0) {
        switchOff(f);
    } else if (*value > 0 && !f->buffer) {
        f->buffer = static_cast<unsigned char*>(sqlite3_malloc(SequentialIoVfs::kBufferBytes));
        if (!f->buffer)
            return SQLITE_NOMEM;
        drop(f);
        f->nextFill = SequentialIoVfs::kFirstFillBytes;
    }
    *value = before;
    return SQLITE_OK;
}

int xSectorSize(sqlite3_file* file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int xDeviceCharacteristics(sqlite3_file* file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int xShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** out)
{
    // In write-ahead-log mode the shared lock is held across transactions:
    // the buffer's safety rests on unlocks, so it is not used any more.
    self(file)->usesShm = true;
    drop(self(file));
    if (const int rc = flushOrRemember(self(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xShmMap(real(file), region, regionSize, extend, out);
}

int xShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}

void xShmBarrier(sqlite3_file* file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}

int xShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

int xFetch(sqlite3_file* file, sqlite3_int64 ofst, int amt, void** out)
{
    if (const int rc = flushOrRemember(self(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFetch(real(file), ofst, amt, out);
}

int xUnfetch(sqlite3_file* file, sqlite3_int64 ofst, void* p)
{
    return real(file)->pMethods->xUnfetch(real(file), ofst, p);
}

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    LayerFile* f = self(file);
    std::memset(f, 0, sizeof *f);
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    f->isMain = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = realVfs()->xOpen(realVfs(), name, f->real, flags, outFlags);
    const sqlite3_io_methods* under = f->real->pMethods;
    if (under) {
        // The same method set as the real file, its version included.
        f->methods = sqlite3_io_methods{under->iVersion,
                                        xClose,
                                        xRead,
                                        xWrite,
                                        xTruncate,
                                        xSync,
                                        xFileSize,
                                        xLock,
                                        xUnlock,
                                        xCheckReservedLock,
                                        xFileControl,
                                        xSectorSize,
                                        xDeviceCharacteristics,
                                        under->iVersion >= 2 ? xShmMap : nullptr,
                                        under->iVersion >= 2 ? xShmLock : nullptr,
                                        under->iVersion >= 2 ? xShmBarrier : nullptr,
                                        under->iVersion >= 2 ? xShmUnmap : nullptr,
                                        under->iVersion >= 3 ? xFetch : nullptr,
                                        under->iVersion >= 3 ? xUnfetch : nullptr};
        f->base.pMethods = &f->methods;
    }
    return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return realVfs()->xDelete(realVfs(), name, syncDir);
}

int xAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return realVfs()->xAccess(realVfs(), name, flags, out);
}

int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return realVfs()->xFullPathname(realVfs(), name, n, out);
}

void* xDlOpen(sqlite3_vfs*, const char* name)
{
    return realVfs()->xDlOpen(realVfs(), name);
}

void xDlError(sqlite3_vfs*, int n, char* out)
{
    realVfs()->xDlError(realVfs(), n, out);
}

void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return realVfs()->xDlSym(realVfs(), handle, symbol);
}

void xDlClose(sqlite3_vfs*, void* handle)
{
    realVfs()->xDlClose(realVfs(), handle);
}

int xRandomness(sqlite3_vfs*, int n, char* out)
{
    return realVfs()->xRandomness(realVfs(), n, out);
}

int xSleep(sqlite3_vfs*, int micros)
{
    return realVfs()->xSleep(realVfs(), micros);
}

int xCurrentTime(sqlite3_vfs*, double* out)
{
    return realVfs()->xCurrentTime(realVfs(), out);
}

int xGetLastError(sqlite3_vfs*, int n, char* out)
{
    return realVfs()->xGetLastError(realVfs(), n, out);
}

int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return realVfs()->xCurrentTimeInt64(realVfs(), out);
}

int xSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call)
{
    return realVfs()->xSetSystemCall(realVfs(), name, call);
}

sqlite3_syscall_ptr xGetSystemCall(sqlite3_vfs*, const char* name)
{
    return realVfs()->xGetSystemCall(realVfs(), name);
}

const char* xNextSystemCall(sqlite3_vfs*, const char* name)
{
    return realVfs()->xNextSystemCall(realVfs(), name);
}

bool registerVfs()
{
    sqlite3_vfs* under = sqlite3_vfs_find("unix");
    if (!under)
        return false;
    g_vfs = sqlite3_vfs{under->iVersion,
                        static_cast<int>(kRealOffset) + under->szOsFile,
                        under->mxPathname,
                        nullptr,
                        kName,
                        under,
                        xOpen,
                        xDelete,
                        xAccess,
                        xFullPathname,
                        xDlOpen,
                        xDlError,
                        xDlSym,
                        xDlClose,
                        xRandomness,
                        xSleep,
                        xCurrentTime,
                        xGetLastError,
                        under->iVersion >= 2 ? xCurrentTimeInt64 : nullptr,
                        under->iVersion >= 3 ? xSetSystemCall : nullptr,
                        under->iVersion >= 3 ? xGetSystemCall : nullptr,
                        under->iVersion >= 3 ? xNextSystemCall : nullptr};
    return sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
}

} // namespace

const char* SequentialIoVfs::name()
{
    static const bool registered = registerVfs();
    return registered ? kName : nullptr;
}

bool SequentialIoVfs::set(sqlite3* db, bool on)
{
    int value = on ? 1 : 0;
    if (!db || sqlite3_file_control(db, "main", kFileControl, &value) != SQLITE_OK)
        return false;
    return value == 1;
}

int SequentialIoVfs::setGathering(sqlite3* db, bool on, bool& before)
{
    int value = on ? 1 : 0;
    before = false;
    if (!db)
        return SQLITE_MISUSE;
    const int rc = sqlite3_file_control(db, "main", kGatherControl, &value);
    before = rc == SQLITE_OK && value == 1;
    return rc;
}

} // namespace morvia
