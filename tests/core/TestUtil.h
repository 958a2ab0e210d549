/*
 * TempDir gives each test a fresh folder named after the process id, suite and test, and removes
 * it at destruction. ScopedEnv sets an environment variable and restores the earlier state
 * afterwards. killWhileBusy forks a child, waits on a pipe for its single ready byte, sleeps,
 * sends SIGKILL, and asserts that the child died from the signal.
 */
#pragma once
// Small helpers shared by the core tests: temporary folders and fixture cabinets.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvia::test {

class TempDir
{
public:
    TempDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Outside a running test the name falls back to "x"; a '/', such as parameterised test
        // names contain, would otherwise create nested folders.
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_path = std::filesystem::temp_directory_path() / ("morvia-" + std::to_string(::getpid()) + "-" + name);
        // Leftovers from an earlier run with the same process id are cleared first.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_path / name, std::ios::binary) << bytes;
        return file(name);
    }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for a scope; the old value (or none) after.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name)
    {
        // Telling an unset variable from one set to the empty string lets the destructor restore
        // exactly the earlier state.
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Runs `work` in a child process and kills it (SIGKILL) `after` the child
// said, by calling its argument, that it is busy. `work` never returns.
inline void killWhileBusy(const std::function<void(const std::function<void()>& busy)>& work,
                          std::chrono::milliseconds after)
{
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        ::close(ready[0]);
        // If work ever returns, _exit(1) ends the child without running exit handlers or
        // destructors copied from the parent, and the WIFSIGNALED check then fails.
        work([&] { (void)!::write(ready[1], "r", 1); });
        ::_exit(1);
    }
    ::close(ready[1]);
    char signal = 0;
    // The parent closed its own write end, so a child that exits before signalling makes this read
    // return 0 rather than block.
    ASSERT_EQ(1, ::read(ready[0], &signal, 1)) << "the child ended before it was busy";
    ::close(ready[0]);
    std::this_thread::sleep_for(after);
    ASSERT_EQ(0, ::kill(child, SIGKILL));
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
}

} // namespace morvia::test
