#pragma once
// A thin file layer over the engine's "unix" one that can serve the reads of a
// connection's main database file from a private buffer filled by one large
// read. Cabinets have 1 KiB pages and the engine reads every overflow page of
// a large stored value with its own system call; walking a stored attachment
// in large blocks instead is several times faster.
//
// Everything is forwarded to the "unix" layer unchanged, except xRead of a
// main database file while read-ahead is switched on for it:
// - Switch: sqlite3_file_control(db, "main", kFileControl, &value) with an
//   int value: 1 switches on, 0 off, -1 only asks; the previous state (0 or 1)
//   is written back. Off by default; the buffer exists only while on. A
//   connection on another layer answers SQLITE_NOTFOUND.
// - Bytes are served from the buffer only while the connection holds at least
//   a shared lock in rollback-journal mode, when no other connection can change
//   the file. The buffer is dropped on every write, truncate, unlock, close and
//   file control other than the switch, and once the file uses shared memory
//   (write-ahead log) it is never used again.
// - A read reaching past the end of the file, or larger than the buffer, goes
//   straight to the file (short reads and their zero fill are the file's own).
// - Reads that continue the buffer double the next fill up to kBufferBytes; a
//   jump starts again from kFirstFillBytes, so scattered pages cost little more
//   than before.
//
// Threads: name() may be called from any thread; it registers the layer once,
// not as the default. Each file object belongs to its connection, whose calls
// the engine serialises.

#include <cstddef>

struct sqlite3;

namespace morvia {

class ReadAheadVfs
{
public:
    // Above the engine's own file-control opcodes (they stay below 100).
    static constexpr int kFileControl = 0x4D520001;
    static constexpr int kBufferBytes = 256 * 1024;
    static constexpr int kFirstFillBytes = 16 * 1024;

    // The registered layer's name for sqlite3_open_v2, or nullptr when the
    // engine has no "unix" layer (then the default is used).
    static const char* name();
    // Switches read-ahead of the connection's main file; returns the previous
    // state. False when the connection does not use this layer or is closed.
    static bool set(sqlite3* db, bool on);
};

} // namespace morvia
