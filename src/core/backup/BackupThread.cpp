/*
 * Makes automatic copies on a worker thread that the constructor starts. The thread calls
 * backupIfDue once, then again after each kCheckInterval until stop. m_mutex guards m_stop, which
 * both the wait and the wrapped cancel callback read, so stopping also interrupts a copy in
 * progress.
 */
#include "core/backup/BackupThread.h"

#include <utility>

namespace morvia {

BackupThread::BackupThread(std::string cabinetPath, BackupSetup setup, std::function<void(const BackupResult&)> report)
    : m_cabinetPath(std::move(cabinetPath))
    , m_setup(std::move(setup))
    , m_report(std::move(report))
{
    const std::function<bool()> asked = m_setup.cancelled;
    // The earlier callback is captured by value because m_setup.cancelled is overwritten here.
    m_setup.cancelled = [this, asked] {
        std::lock_guard guard(m_mutex);
        return m_stop || (asked && asked());
    };
    // Started only after the wrapper is in place, so run always sees it.
    m_thread = std::thread([this] { run(); });
}

BackupThread::~BackupThread()
{
    stop();
}

void BackupThread::stop()
{
    {
        std::lock_guard guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Called from the report callback, stop runs on the worker itself, and a thread cannot join
    // itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void BackupThread::run()
{
    if (!m_setup.automatic)
        return;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // Unlocked during the copy: the cancel wrapper locks m_mutex, and stop must be able to set
        // m_stop.
        lock.unlock();
        const BackupResult result = backupIfDue(m_cabinetPath, kBackupAgeOnOpen, m_setup);
        if (m_report && result.status != BackupStatus::NotDue && result.status != BackupStatus::Disabled)
            m_report(result);
        lock.lock();
        // The predicate also catches a stop made before the wait began.
        m_wake.wait_for(lock, kCheckInterval, [this] { return m_stop; });
    }
}

} // namespace morvia
