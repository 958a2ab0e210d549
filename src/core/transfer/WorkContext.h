#pragma once
// What a background job sees of the program while it runs: whether it should
// stop, and the ways to tell the user something. CWorkThread gives each job
// one; the headless sub-commands and the tests have their own.
//
// Threads: called only by the job's own thread. progress() and notice() must
// not block (the window posts them to itself); ask() blocks the job, never the
// window.

#include <string>

namespace morvia {

class WorkContext
{
public:
    virtual ~WorkContext() = default;

    // True once the job should stop at its next safe point.
    virtual bool cancelled() const = 0;
    // Progress (message 1259): `total` steps, `index` the zero-based step about
    // to be done.
    virtual void progress(int total, int index) = 0;
    // A notice (message 1260) with the program's text.
    virtual void notice(const std::string& text) = 0;
    // A Yes/No question for the user; waits for the answer. Cancelling the
    // job, or a front end that cannot ask, answers No.
    virtual bool ask(const std::string& question) = 0;
};

} // namespace morvia
