#pragma once
// The "attachment" folder beside the cabinet file, which receives outside
// files that documents link to when the user moves them in on save. A file
// is staged first (a hard link, or a copy that never replaces anything) and
// the move is finished only after the document was stored: commit() deletes
// the originals of moved files; rollback() (or destruction without commit)
// removes every staged file again, so a failed save leaves the disk as it was.
//
// Threads: one object belongs to one thread at a time. Nothing throws for
// file-system trouble: stage() says what happened.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace morvia {

class AttachmentFolder
{
public:
    // `cabinetFolder`: the folder of the cabinet file (Cabinet::folder()).
    explicit AttachmentFolder(std::string cabinetFolder);
    AttachmentFolder(const AttachmentFolder&) = delete;
    AttachmentFolder& operator=(const AttachmentFolder&) = delete;
    ~AttachmentFolder();

    enum class Result {
        Staged,  // a new file in the folder
        Same,    // the folder already holds a file of that name with the same bytes
        Refused, // not a regular file, a bad name, or the folder is not usable
        Failed,  // the file system refused (no space, permissions, ...)
    };

    struct Placement
    {
        Result result = Result::Refused;
        std::string name; // the name inside the folder (Staged, Same)
    };

    // Places the regular file at `path` into the folder under its own name,
    // or "base(k).tail" (base before the name's first dot) when that name is
    // taken by a file with other bytes. `copy` keeps the original after
    // commit; otherwise it is deleted then. Stops early when *cancel is set.
    Placement stage(const std::string& path, bool copy, const std::atomic<bool>* cancel = nullptr);

    // Deletes the originals of staged moves; the staged files stay.
    void commit();
    // Removes the staged files; the originals stay.
    void rollback();

    // "base(k).tail" by the name's first dot; "name(k)" for a name without one.
    static std::string numberedName(const std::string& name, int k);
    // The name a path is stored under: its last part; nothing for "", "." and "..".
    static std::optional<std::string> fileName(const std::string& path);
    // The folder's path ("<cabinet folder>/attachment").
    std::string folderPath() const;

private:
    bool openFolder();
    bool sameBytes(int a, int b);

    struct Staged
    {
        std::string name;
        std::string original;     // deleted on commit when not empty
        unsigned long device = 0; // the original's identity when staged
        unsigned long inode = 0;
    };

    std::string m_cabinetFolder;
    int m_dir = -1;
    bool m_folderTried = false;
    std::vector<Staged> m_staged;
};

} // namespace morvia
