/*
 * Checks that CWorkThread runs posted jobs one at a time, in posting order, and passes each job's
 * progress, notices and questions to the WorkCallbacks it was built with, followed by one
 * "finished" report per job. FrontEnd turns every callback into a line of text under its mutex and
 * wakes the condition variable, so the test thread can block until a given number of events has
 * arrived. The tests cover a job that throws, cancelling a running job and the ones queued behind
 * it, and questions answered from another thread or left open when the worker is destroyed.
 */
#include "core/transfer/CWorkThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace morvia;

namespace {

// What the front end receives, with a way to wait for it.
struct FrontEnd
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Answer callback of the most recent question, written under the mutex; the test later calls
    // it to reply Yes or No.
    std::function<void(bool)> pendingAnswer;

    WorkCallbacks callbacks()
    {
        WorkCallbacks c;
        // The callback receives (total, index) but prints index first, so a job's progress(2, 0)
        // shows up as "progress 0/2".
        c.progress = [this](int total, int index) {
            add("progress " + std::to_string(index) + "/" + std::to_string(total));
        };
        c.notice = [this](const std::string& text) { add("notice " + text); };
        // The answer is stored before the event is pushed, both under one lock, so a waiter that
        // sees the "question" event can use pendingAnswer at once.
        c.question = [this](const std::string& text, std::function<void(bool)> answer) {
            std::lock_guard guard(mutex);
            pendingAnswer = std::move(answer);
            events.push_back("question " + text);
            changed.notify_all();
        };
        // The kind is printed as its integer WorkKind value, so the expected strings hold those
        // numbers.
        c.finished = [this](WorkKind kind) { add("finished " + std::to_string(static_cast<int>(kind))); };
        return c;
    }
    void add(const std::string& e)
    {
        std::lock_guard guard(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    // Waits (generously) until `count` events have arrived.
    std::vector<std::string> waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        // On the 60-second timeout this returns whatever has arrived, so a missing event makes the
        // comparison fail instead of hanging; the copy is taken under the lock.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() >= count; });
        return events;
    }
};

} // namespace

TEST(CWorkThread, RunsJobsInOrderAndReports)
{
    FrontEnd front;
    CWorkThread worker(front.callbacks());
    worker.post(WorkKind::Export, [](WorkContext& c) {
        c.progress(2, 0);
        c.notice("正在导出资料...");
    });
    // The throwing job still gets a "finished" report, its exception text arrives as a notice
    // first, and the next job runs after it.
    worker.post(WorkKind::Import, [](WorkContext&) { throw std::runtime_error("broken job"); });
    worker.post(WorkKind::UpdateCheck, [](WorkContext& c) { c.progress(1, 0); });
    EXPECT_EQ((std::vector<std::string>{"progress 0/2", "notice 正在导出资料...", "finished 1254", "notice broken job",
                                        "finished 1243", "progress 0/1", "finished 1258"}),
              front.waitFor(7));
}

TEST(CWorkThread, CancelStopsTheRunningAndTheQueuedJobs)
{
    FrontEnd front;
    CWorkThread worker(front.callbacks());
    std::atomic<bool> started{false};
    worker.post(WorkKind::Import, [&](WorkContext& c) {
        started = true;
        while (!c.cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.notice("stopped");
    });
    // Queued behind it: cancelled too, and still reported as finished.
    worker.post(WorkKind::Export, [](WorkContext& c) { c.notice(c.cancelled() ? "cancelled" : "ran"); });
    // Spinning until the first job is running makes the cancel hit a running job rather than one
    // still in the queue.
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker.cancel();
    EXPECT_EQ((std::vector<std::string>{"notice stopped", "finished 1243", "notice cancelled", "finished 1254"}),
              front.waitFor(4));
    // A job posted after the cancel runs normally.
    worker.post(WorkKind::Export, [](WorkContext& c) { c.notice(c.cancelled() ? "cancelled" : "runs"); });
    EXPECT_EQ("notice runs", front.waitFor(6).at(4));
    // Once the worker is idle, exactly six events means the later job reported nothing beyond its
    // notice and finish.
    while (worker.busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(6u, front.events.size());
}

TEST(CWorkThread, QuestionsAreAnsweredFromAnotherThreadOrByCancelling)
{
    FrontEnd front;
    std::atomic<int> answers{0};
    {
        // The worker lives in an inner scope, so its destructor runs while the second question is
        // still open.
        CWorkThread worker(front.callbacks());
        worker.post(WorkKind::UpdateCheck, [&](WorkContext& c) {
            c.notice(c.ask("更新？") ? "yes" : "no");
            c.notice(c.ask("再问？") ? "yes" : "no");
            ++answers;
        });
        front.waitFor(1);
        // The reply comes from a thread that is neither the worker nor the test thread, holding
        // FrontEnd's mutex as the question callback does.
        std::thread([&] {
            std::lock_guard guard(front.mutex);
            front.pendingAnswer(true);
        }).join();
        EXPECT_EQ("notice yes", front.waitFor(3).at(1));
        EXPECT_EQ("question 再问？", front.waitFor(3).at(2));
        // Quitting while the second question is open cancels, answers No, joins.
    }
    // The job ran to its end once: the second ask returned No after the cancel, and the counter
    // was still reached.
    EXPECT_EQ(1, answers);
    EXPECT_EQ(
        (std::vector<std::string>{"question 更新？", "notice yes", "question 再问？", "notice no", "finished 1258"}),
        front.events);
    // An answer that arrives after the worker has gone does nothing.
    front.pendingAnswer(true);
}
