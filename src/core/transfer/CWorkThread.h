#pragma once
// A background worker: one std::thread that runs posted jobs one after the
// other (export, import, update check). Its reports reach the front end
// through callbacks, which are called on the worker thread and must only hand
// the report over to the front end's own thread (a queued call in the window)
// without waiting for it.
//
// Threads: post(), cancel() and the destructor are called by the owner's
// thread. The destructor cancels the running job, drops the queued ones and
// joins, so no job outlives the objects it was given. An exception that
// escapes a job becomes a notice; the thread goes on.

#include "core/transfer/WorkContext.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace morvia {

// The job kinds, numbered as the thread messages that start them.
enum class WorkKind : int {
    Import = 1243,
    Export = 1254,
    UpdateCheck = 1258,
};

struct WorkCallbacks
{
    std::function<void(int total, int index)> progress;
    std::function<void(const std::string& text)> notice;
    // Shows a Yes/No question; `answer` may be called once, from any thread,
    // also after the worker has gone (it then does nothing).
    std::function<void(const std::string& question, std::function<void(bool yes)> answer)> question;
    // A job has ended (the dialog that posted it closes).
    std::function<void(WorkKind kind)> finished;
};

class CWorkThread
{
public:
    using Job = std::function<void(WorkContext& context)>;

    explicit CWorkThread(WorkCallbacks callbacks);
    CWorkThread(const CWorkThread&) = delete;
    CWorkThread& operator=(const CWorkThread&) = delete;
    ~CWorkThread();

    void post(WorkKind kind, Job job);
    // The running job and the queued ones see cancelled() and stop at their
    // first safe point; each still reports "finished", so whoever posted it
    // learns that it ended. Jobs posted later run normally.
    void cancel();
    // Cancels and joins; later posts are dropped.
    void stop();
    // A job is running or waiting.
    bool busy() const;

private:
    class Context;
    struct Answer;

    void run();

    WorkCallbacks m_callbacks;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Queued
    {
        uint64_t number;
        WorkKind kind;
        Job job;
    };
    std::deque<Queued> m_queue;
    uint64_t m_posted = 0;
    uint64_t m_current = 0;     // number of the running job
    uint64_t m_cancelBelow = 0; // jobs numbered below are cancelled
    bool m_running = false;
    bool m_stopping = false;
    std::shared_ptr<Answer> m_pendingAnswer;
    std::thread m_thread;
};

} // namespace morvia
