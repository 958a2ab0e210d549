#pragma once
// How long attachment work reports its progress and learns that the user gave
// up. Both callbacks run on the thread doing the work, between slices, never
// while the cabinet lock is held; either may be empty.

#include <cstdint>
#include <functional>

namespace morvia {

struct AttachmentProgress
{
    enum class Phase {
        Reading, // the chosen file, before anything is stored
        Storing, // one engine statement (not divisible, not cancellable)
        Writing, // decoding a stored attachment into a file
        Deleting // one engine statement
    };

    // done and total count bytes; total is 0 where the size is unknown.
    std::function<void(Phase phase, int64_t done, int64_t total)> report;
    // Checked between slices; true stops the work with nothing changed.
    std::function<bool()> cancelled;

    void tell(Phase phase, int64_t done, int64_t total) const
    {
        if (report)
            report(phase, done, total);
    }
    bool stopRequested() const { return cancelled && cancelled(); }
};

} // namespace morvia
