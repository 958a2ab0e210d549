#pragma once
// The private folder for the program's temporary files (opened attachments,
// pasted pictures, page images): "morvia-UID" under the system temporary
// folder (TMPDIR, else /tmp), readable by the user alone. It lives on disk,
// not in the memory-backed XDG_RUNTIME_DIR, because attachments can be large.
// Files put there are left for the programs that opened them.
//
// Threads: any thread may call; the folder is made once per process.

#include <string>

namespace morvia {

// The folder's path, made on first use with mode 0700. A folder of that name
// that is not a real directory owned by this user with no access for others
// (another user made it first, or it is a symbolic link) is never used: a
// fresh "morvia-UID-XXXXXX" folder is made instead. Throws
// std::runtime_error when no folder can be made.
std::string privateTempFolder();

// As above, under a given parent folder (tests).
std::string privateTempFolderUnder(const std::string& parent);

} // namespace morvia
