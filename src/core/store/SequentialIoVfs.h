#pragma once
// A thin file layer over the engine's "unix" one for long sequential work on a
// connection's main database file. Cabinets have 1 KiB pages, and the engine
// reads and writes every overflow page of a large stored value with its own
// system call; in large blocks the same work is several times faster.
//
// Everything is forwarded to the "unix" layer unchanged, except on a main
// database file where one of these is switched on:
//
// Read-ahead (xRead served from a private buffer filled by one large read):
// - Switch: sqlite3_file_control(db, "main", kFileControl, &value) with an
//   int value: 1 switches on, 0 off, -1 only asks; the previous state (0 or 1)
//   is written back. Off by default; the buffer exists only while on. A
//   connection on another layer answers SQLITE_NOTFOUND.
// - Bytes are served from the buffer only while the connection holds at least
//   a shared lock in rollback-journal mode, when no other connection can change
//   the file. The buffer is dropped on every write, truncate, unlock, close and
//   file control other than the switches, and once the file uses shared memory
//   (write-ahead log) it is never used again.
// - A read reaching past the end of the file, or larger than the buffer, goes
//   straight to the file (short reads and their zero fill are the file's own).
// - Reads that continue the buffer double the next fill up to kBufferBytes; a
//   jump starts again from kFirstFillBytes, so scattered pages cost little more
//   than before.
//
// Write gathering (writes that continue each other sent as one):
// - Switch: kGatherControl, used as kFileControl; switching off first sends
//   what was gathered and fails when that write fails (it is off either way).
// - A write that does not continue the gathered run sends the run first, so
//   the file receives every write in the engine's order. The run is sent
//   before every read, size, truncate, sync, lock change, file control and
//   close: the engine's commit (its sync hint comes even without a sync) and
//   anyone who may look at the file after an unlock find it complete. Only the
//   main file gathers: the journal is written as the engine writes it, so a
//   crash leaves what the journal needs to undo an unfinished transaction.
// - A failed send drops the run: no later call writes it, so nothing written
//   under one lock reaches the file under another, and the next calls work
//   as on the file itself. The call that sent it fails; the engine rolls the
//   transaction back from its journal, which restores every page of the run.
//   Where that call's answer may not end the transaction (a hint, a read,
//   the switch), the next write, truncate or sync fails instead, once, so the
//   transaction never commits without the run. An unlock forgets such a
//   failure: the transaction is over.
//
// Threads: name() may be called from any thread; it registers the layer once,
// not as the default. Each file object belongs to its connection, whose calls
// the engine serialises.

#include <cstddef>

struct sqlite3;

namespace morvia {

class SequentialIoVfs
{
public:
    // Above the engine's own file-control opcodes (they stay below 100).
    static constexpr int kFileControl = 0x4D520001;
    // The "unix" layer takes at most 128 KiB in one call (it cuts a longer
    // write short and reports the disk full).
    static constexpr int kBufferBytes = 64 * 1024;
    static constexpr int kFirstFillBytes = 16 * 1024;
    static constexpr int kGatherControl = 0x4D520002;
    static constexpr int kGatherBytes = 64 * 1024;

    // The registered layer's name for sqlite3_open_v2, or nullptr when the
    // engine has no "unix" layer (then the default is used).
    static const char* name();
    // Switches read-ahead of the connection's main file; returns the previous
    // state. False when the connection does not use this layer or is closed.
    static bool set(sqlite3* db, bool on);
    // Switches write gathering; `before` gets the previous state. The
    // engine's result code (SQLITE_NOTFOUND on another layer).
    static int setGathering(sqlite3* db, bool on, bool& before);
};

} // namespace morvia
