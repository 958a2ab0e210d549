#pragma once
// A cabinet's automatic copies while a program keeps it open: a copy when the
// thread starts if the newest is a day old, then the same question every hour,
// so that a program left running makes one copy a day. The copies are made on
// this thread alone; stopping it abandons a copy between two of its steps.

#include "core/backup/CabinetBackup.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace morvia {

class BackupThread
{
public:
    // How often the thread asks whether a copy is due.
    static constexpr std::chrono::seconds kCheckInterval = std::chrono::hours(1);

    // report hears every copy made, failed or abandoned (on this thread).
    BackupThread(std::string cabinetPath, BackupSetup setup, std::function<void(const BackupResult&)> report);
    BackupThread(const BackupThread&) = delete;
    BackupThread& operator=(const BackupThread&) = delete;
    // Stops and waits for the thread.
    ~BackupThread();

    void stop();

private:
    void run();

    std::string m_cabinetPath;
    BackupSetup m_setup;
    std::function<void(const BackupResult&)> m_report;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace morvia
