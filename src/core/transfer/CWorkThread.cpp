/*
 * Runs posted jobs one at a time, in posting order, on a single worker thread started by the
 * constructor. Each job gets a number from m_posted; cancel() marks every job posted so far as
 * cancelled by raising m_cancelBelow, and a job sees this through its WorkContext, which also
 * carries its progress, notices and questions to the front end. stop() ends the loop after the
 * current job, leaves queued jobs unrun and joins the thread; the destructor calls it.
 */
#include "core/transfer/CWorkThread.h"

#include "core/store/CppSQLite3Exception.h"

#include <exception>

namespace morvia {

// Shared between an asking job and the front end's reply callback; given makes the first reply the
// one kept.
struct CWorkThread::Answer
{
    std::mutex mutex;
    std::condition_variable ready;
    bool given = false;
    bool yes = false;
};

class CWorkThread::Context : public WorkContext
{
public:
    explicit Context(CWorkThread& owner)
        : m_owner(owner)
    {
    }

    bool cancelled() const override
    {
        std::lock_guard guard(m_owner.m_mutex);
        // Example: with jobs 0 to 2 posted, cancel() sets m_cancelBelow to 3, so those jobs,
        // running or still queued, see true, while a job 3 posted later does not.
        return m_owner.m_current < m_owner.m_cancelBelow || m_owner.m_stopping;
    }
    void progress(int total, int index) override
    {
        if (m_owner.m_callbacks.progress)
            m_owner.m_callbacks.progress(total, index);
    }
    void notice(const std::string& text) override
    {
        if (m_owner.m_callbacks.notice)
            m_owner.m_callbacks.notice(text);
    }
    bool ask(const std::string& question) override
    {
        // With no question callback, or after a cancel, the answer is no without asking.
        if (!m_owner.m_callbacks.question || cancelled())
            return false;
        auto answer = std::make_shared<Answer>();
        {
            std::lock_guard guard(m_owner.m_mutex);
            // Registered so that cancel() can wake the wait below.
            m_owner.m_pendingAnswer = answer;
        }
        // The front end may answer after this job is long gone: the callback
        // holds the answer alive, never the worker.
        std::weak_ptr<Answer> weak = answer;
        m_owner.m_callbacks.question(question, [weak](bool yes) {
            if (auto a = weak.lock()) {
                std::lock_guard guard(a->mutex);
                if (!a->given) {
                    a->given = true;
                    a->yes = yes;
                }
                a->ready.notify_all();
            }
        });
        bool yes = false;
        {
            std::unique_lock lock(answer->mutex);
            // Wakes on a reply or on cancel or stop; in the latter case the answer is false.
            answer->ready.wait(lock, [&] { return answer->given || cancelled(); });
            yes = answer->given && answer->yes;
        }
        std::lock_guard guard(m_owner.m_mutex);
        m_owner.m_pendingAnswer.reset();
        return yes;
    }

private:
    CWorkThread& m_owner;
};

CWorkThread::CWorkThread(WorkCallbacks callbacks)
    : m_callbacks(std::move(callbacks))
    , m_thread([this] { run(); })
{
}

CWorkThread::~CWorkThread()
{
    stop();
}

void CWorkThread::post(WorkKind kind, Job job)
{
    std::lock_guard guard(m_mutex);
    if (m_stopping)
        return;
    m_queue.push_back({m_posted++, kind, std::move(job)});
    m_wake.notify_all();
}

void CWorkThread::cancel()
{
    std::shared_ptr<Answer> pending;
    {
        std::lock_guard guard(m_mutex);
        m_cancelBelow = m_posted;
        pending = m_pendingAnswer;
    }
    if (pending) {
        // Wake a job waiting for an answer; it rereads cancelled().
        std::lock_guard guard(pending->mutex);
        pending->ready.notify_all();
    }
}

void CWorkThread::stop()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

bool CWorkThread::busy() const
{
    std::lock_guard guard(m_mutex);
    return m_running || !m_queue.empty();
}

void CWorkThread::run()
{
    Context context(*this);
    while (true) {
        Queued item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // m_current is set before the job runs, so cancelled() compares this job's number.
            m_current = item.number;
            m_running = true;
        }
        try {
            item.job(context);
        } catch (const CppSQLite3Exception& e) {
            // An exception becomes a notice and the worker goes on to the next job; an exception
            // of any other type gets a fixed message.
            context.notice(e.message());
        } catch (const std::exception& e) {
            context.notice(e.what());
        } catch (...) {
            context.notice("后台任务出现了意外错误！");
        }
        {
            std::lock_guard guard(m_mutex);
            m_running = false;
        }
        // finished runs on the worker thread, outside the lock, after every job that was taken,
        // including ones that threw or were cancelled.
        if (m_callbacks.finished)
            m_callbacks.finished(item.kind);
    }
}

} // namespace morvia
