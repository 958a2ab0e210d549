#pragma once
// Files made from attachments: safe names for stored names, the private
// folder that opened attachments go to, and writing a file so that nothing
// half-written is ever seen under its name.
//
// Stored names come from cabinets, which are outside input: they may hold
// folders, control characters, "..", or be too long for the file system.
// Opened attachments get a folder of their own for this run (0700, under the
// system temporary folder, kept after exit: the program that shows a file may
// still read it), each file created once with mode 0600 under a name not used
// before, so same-named attachments never overwrite each other.
//
// Threads: one object may serve several threads; an Output belongs to one.
// Failures of the file system throw std::system_error.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace morvia {

class AttachmentFiles
{
public:
    static constexpr size_t kNameMax = 255; // bytes of one name on Linux file systems

    // The private folder is made under parent, or under the system temporary
    // folder when parent is empty.
    explicit AttachmentFiles(std::string parent = std::string());

    // This run's private folder, made on first use.
    std::string folder();

    // A file name for a stored name: the part after the last "/" or "\",
    // without control characters, never "", "." or "..", at most maxBytes of
    // UTF-8, cut before the extension at a whole character.
    static std::string safeBaseName(std::string_view storedName, size_t maxBytes = kNameMax);
    // The k-th name for a safe name: k = 1 is the name itself, k > 1 puts "(k)"
    // before the extension; the result still fits maxBytes.
    static std::string numberedName(std::string_view safeName, int k, size_t maxBytes = kNameMax);

    // A file being written. Destroying it before commit() removes what was
    // written and leaves any older file untouched.
    class Output
    {
    public:
        Output(Output&& other) noexcept;
        Output& operator=(Output&&) = delete;
        Output(const Output&) = delete;
        ~Output();

        void write(const void* data, size_t size);
        // Makes the file whole under its name and returns its path.
        std::string commit();

    private:
        friend class AttachmentFiles;
        Output() = default;
        void discard() noexcept;

        int m_fd = -1;
        std::string m_part;   // what is being written
        std::string m_target; // replace mode: the path to replace
        std::string m_folder; // unique mode: the folder and the safe name
        std::string m_name;
        int m_number = 0;
    };

    // A new file in the private folder for a stored name (never replacing
    // another file), written as "<name>.part" and renamed when whole.
    Output create(std::string_view storedName);
    // A file that replaces path in one step when committed (written beside it
    // under a hidden name, synced, renamed over it); until then, and on any
    // failure, the old file stays as it was.
    static Output replace(const std::string& path);

private:
    std::string m_parent;
    std::string m_folder;
    std::mutex m_mutex;
};

} // namespace morvia
