// Adding, opening, saving, replacing and deleting one large attachment in a
// fresh cabinet, next to a plain read/write copy of the same bytes measured in
// the same run (with fsync where the operation syncs too). For each operation
// it prints the time, the ratio to the copy and the growth of the peak
// resident set (VmHWM, reset through /proc/self/clear_refs before each step).
//   bench_attachments [MB ...] [--dir DIR]     (default 1 100 500, DIR under TMPDIR)

#include "core/attachments/AttachmentCommands.h"
#include "core/attachments/AttachmentFiles.h"
#include "core/http/HttpRequestParser.h"
#include "core/http/HttpResponse.h"
#include "core/http/Router.h"
#include "core/store/Cabinet.h"
#include "core/store/SequentialIoScopes.h"
#include "core/workspace/Workspace.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace morvia;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Phase = AttachmentProgress::Phase;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

int64_t statusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::stoll(line.substr(n + 1));
    return -1;
}

double cpuSeconds()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Peak resident growth of one step: VmHWM is reset to the current RSS first.
// Also the processor time of the step, which a busy shared machine inflates
// less than the wall-clock time.
class PeakMeter
{
public:
    PeakMeter()
        : m_cpu(cpuSeconds())
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_base = statusKiB("VmRSS:");
    }
    double growthMiB() const { return (statusKiB("VmHWM:") - m_base) / 1024.0; }
    double cpu() const { return cpuSeconds() - m_cpu; }

private:
    int64_t m_base;
    double m_cpu;
};

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void writeSource(const std::string& path, int64_t size, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> block(1 << 19); // 4 MiB
    std::ofstream out(path, std::ios::binary);
    for (int64_t left = size; left > 0;) {
        for (auto& v : block)
            v = rng();
        const int64_t n = std::min<int64_t>(left, int64_t(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
}

struct Measure
{
    double seconds = 0;
    double peakMiB = 0;
    double cpu = 0;
};

// The reference: read in 4 MiB slices, write, optionally fsync.
Measure copyOnce(const std::string& from, const std::string& to, bool sync)
{
    PeakMeter meter;
    const auto t0 = Clock::now();
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> buf(4 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0)
            break;
        if (::write(out, buf.data(), static_cast<size_t>(n)) != n)
            std::perror("write");
    }
    if (sync)
        ::fsync(out);
    ::close(in);
    ::close(out);
    return {seconds(t0, Clock::now()), meter.growthMiB(), meter.cpu()};
}

// The best of three runs: the reference should not carry the noise of a busy machine.
Measure copyFile(const std::string& from, const std::string& to, bool sync)
{
    Measure best = copyOnce(from, to, sync);
    for (int i = 0; i < 2; ++i) {
        Measure m = copyOnce(from, to, sync);
        if (m.seconds < best.seconds)
            best = m;
    }
    return best;
}

// Times of the phases an operation reports.
struct PhaseClock
{
    Clock::time_point start = Clock::now();
    Clock::time_point lastReading = start;
    Clock::time_point storing{};
    double cpuStart = cpuSeconds();
    double cpuReading = cpuStart;
    double cpuStoring = 0;
    AttachmentProgress progress()
    {
        AttachmentProgress p;
        p.report = [this](Phase phase, int64_t, int64_t) {
            if (phase == Phase::Reading) {
                lastReading = Clock::now();
                cpuReading = cpuSeconds();
            } else if (phase == Phase::Storing) {
                storing = Clock::now();
                cpuStoring = cpuSeconds();
            }
        };
        return p;
    }
    // "read+md5 W (cpu C), encode ..., engine ..."
    std::string phases(Clock::time_point end) const
    {
        const double cpuEnd = cpuSeconds();
        char text[160];
        std::snprintf(text, sizeof text, "read+md5 %.3f (cpu %.3f), encode %.3f (%.3f), engine %.3f (%.3f)",
                      seconds(start, lastReading), cpuReading - cpuStart, seconds(lastReading, storing),
                      cpuStoring - cpuReading, seconds(storing, end), cpuEnd - cpuStoring);
        return text;
    }
};

void row(const char* op, const Measure& m, const Measure* ref, const char* refName, double sizeMiB,
         const std::string& note)
{
    std::printf("  %-9s %7.3f s (cpu %6.3f)", op, m.seconds, m.cpu);
    if (ref)
        std::printf("  %6.2f x %-9s (cpu %6.2f x)", m.seconds / ref->seconds, refName,
                    ref->cpu > 0 ? m.cpu / ref->cpu : 0.0);
    else
        std::printf("  %33s", "");
    std::printf("  peak +%8.1f MiB (%5.2f x size)  %s\n", m.peakMiB, sizeMiB > 0 ? m.peakMiB / sizeMiB : 0.0,
                note.c_str());
}

// The engine's own floor for open: its incremental blob reads of the same
// row in the same 1 MiB slices, with no decoding and no file written, with
// read-ahead on around each slice as the attachment reader does. Without it,
// with the cabinets' 1 KiB pages every page of the value is one system read,
// whatever the slice size. mmapBytes > 0 maps the file instead (not done by
// the program: a mapped cabinet file could be changed under the engine).
Measure blobReadOnce(Cabinet& cabinet, int affixId, int64_t mmapBytes, bool readAhead)
{
    std::lock_guard guard(cabinet.lock());
    sqlite3* db = cabinet.db().handle();
    const std::string pragma = "PRAGMA mmap_size=" + std::to_string(mmapBytes);
    sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
    PeakMeter meter;
    const auto t0 = Clock::now();
    sqlite3_blob* blob = nullptr;
    int64_t read = 0;
    if (sqlite3_blob_open(db, "main", "TAttachment", "Data", affixId, 0, &blob) == SQLITE_OK) {
        const int length = sqlite3_blob_bytes(blob);
        std::vector<char> slice(size_t(1) << 20);
        for (int at = 0; at < length;) {
            const int n = std::min<int>(static_cast<int>(slice.size()), length - at);
            ReadAheadScope scope(readAhead ? db : nullptr);
            if (sqlite3_blob_read(blob, slice.data(), n, at) != SQLITE_OK)
                break;
            at += n;
            read = at;
        }
        sqlite3_blob_close(blob);
    }
    Measure m{seconds(t0, Clock::now()), meter.growthMiB(), meter.cpu()};
    sqlite3_exec(db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
    if (read == 0)
        std::fprintf(stderr, "blob read failed\n");
    return m;
}

const char* g_small = nullptr; // set for sizes where fixed costs (syncs, statements) dominate

const char* verdict(bool ok)
{
    return g_small ? g_small : ok ? "ok" : "OVER GOAL";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = argv[++i];
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1, 100, 500};
    if (dir.empty())
        dir = (fs::temp_directory_path() / ("morvia-bench-attachments-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    bool allOk = true;

    for (int mb : sizes) {
        const int64_t size = int64_t(mb) << 20;
        const double sizeMiB = size / kMiB;
        const std::string source = dir + "/source.bin";
        const std::string other = dir + "/other.bin";
        writeSource(source, size, 1);
        writeSource(other, size, 2);
        std::printf("\n%d MiB (random bytes)\n", mb);
        g_small = mb < 100 ? "(goals are for large files)" : nullptr;

        // Warm both files into the page cache, as the operations will find them.
        copyFile(source, dir + "/copy.bin", false);
        const Measure copySync = copyFile(source, dir + "/copy.bin", true);
        const Measure copy = copyFile(source, dir + "/copy.bin", false);
        fs::remove(dir + "/copy.bin");
        row("copy", copy, nullptr, "", sizeMiB, "read/write");
        row("copy+sync", copySync, nullptr, "", sizeMiB, "read/write/fsync");

        Workspace workspace{"/opt/morvia/morvia"};
        Cabinet& cabinet = workspace.cabinet();
        const std::string cabinetPath = dir + "/bench.fly";
        fs::remove(cabinetPath);
        createCabinetFile(cabinetPath);
        cabinet.open(cabinetPath, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); });
        NewNode n;
        n.title = "bench";
        const int doc = cabinet.newNode(n);
        fs::create_directories(dir + "/private");
        AttachmentFiles files(dir + "/private");
        AttachmentCommands commands(cabinet, files);

        // add
        AttachmentOutcome o;
        Measure add;
        char note[300];
        {
            PhaseClock phases;
            PeakMeter meter;
            o = commands.add(doc, source, phases.progress());
            const auto end = Clock::now();
            add = {seconds(phases.start, end), meter.growthMiB(), meter.cpu()};
            const bool ok = add.peakMiB <= 2.1 * sizeMiB && add.seconds <= 10 * copySync.seconds;
            allOk = allOk && (ok || mb < 100);
            std::snprintf(note, sizeof note, "%s  [goal 2.1x size, 10x] %s", phases.phases(end).c_str(), verdict(ok));
            row("add", add, &copySync, "copy+sync", sizeMiB, o.ok ? note : o.notice);
        }
        const int id = o.affixId;

        // the document page lists the attachment without reading it
        {
            HttpRequest request;
            request.method = "GET";
            request.path = "/" + std::to_string(doc);
            request.version = "HTTP/1.0";
            PeakMeter meter;
            const auto t0 = Clock::now();
            BufferResponder out(request, "/opt/morvia/morvia");
            workspace.router().route(request, out);
            Measure page{seconds(t0, Clock::now()), meter.growthMiB(), meter.cpu()};
            row("page", page, &copy, "copy", sizeMiB,
                out.output.find("MORVIA:openattach:") != std::string::npos ? "document page with its attachment block"
                                                                           : "no attachment block!");
        }

        // the engine's floor for open, and what mapping the file would give
        const auto bestOfThree = [&](bool readAhead) {
            Measure best = blobReadOnce(cabinet, id, 0, readAhead);
            for (int i = 0; i < 2; ++i) {
                const Measure m = blobReadOnce(cabinet, id, 0, readAhead);
                if (m.seconds < best.seconds)
                    best = m;
            }
            return best;
        };
        const Measure blobRead = bestOfThree(true);
        row("blob read", blobRead, &copy, "copy", sizeMiB,
            "the engine's blob reads alone, 1 MiB slices, read-ahead as open reads");
        row("page reads", bestOfThree(false), &copy, "copy", sizeMiB,
            "the same without read-ahead: one system read per 1 KiB page");
        row("mmap read", blobReadOnce(cabinet, id, int64_t(2000) << 20, false), &copy, "copy", sizeMiB,
            "the same with the file mapped (not used)");

        // open
        {
            PeakMeter meter;
            const auto t0 = Clock::now();
            o = commands.open(id);
            Measure m{seconds(t0, Clock::now()), meter.growthMiB(), meter.cpu()};
            const bool ok = m.peakMiB <= 16 && m.seconds <= 3 * copy.seconds;
            allOk = allOk && (ok || mb < 100);
            std::snprintf(note, sizeof note, "decode into the private folder, %.2f x blob read  [goal 16 MiB, 3x] %s",
                          m.seconds / blobRead.seconds, verdict(ok));
            row("open", m, &copy, "copy", sizeMiB, o.ok ? note : o.notice);
            if (o.ok)
                fs::remove(o.path);
        }

        // save (synced before it replaces the target)
        {
            PeakMeter meter;
            const auto t0 = Clock::now();
            o = commands.save(id, dir + "/saved.bin");
            Measure m{seconds(t0, Clock::now()), meter.growthMiB(), meter.cpu()};
            const bool ok = m.peakMiB <= 16;
            allOk = allOk && (ok || mb < 100);
            std::snprintf(note, sizeof note, "decode, fsync, rename  [goal 16 MiB] %s", verdict(ok));
            row("save", m, &copySync, "copy+sync", sizeMiB, o.ok ? note : o.notice);
            fs::remove(dir + "/saved.bin");
        }

        // replace with different bytes of the same size
        {
            PhaseClock phases;
            PeakMeter meter;
            o = commands.replace(id, other, phases.progress());
            const auto end = Clock::now();
            Measure m{seconds(phases.start, end), meter.growthMiB(), meter.cpu()};
            const bool ok = m.peakMiB <= 2.1 * sizeMiB;
            std::snprintf(note, sizeof note, "%s  [2.1x size] %s", phases.phases(end).c_str(), verdict(ok));
            row("replace", m, &copySync, "copy+sync", sizeMiB, o.ok ? note : o.notice);
        }

        // delete (the engine overwrites freed pages: secure_delete)
        {
            PeakMeter meter;
            const auto t0 = Clock::now();
            o = commands.remove(id);
            Measure m{seconds(t0, Clock::now()), meter.growthMiB(), meter.cpu()};
            row("delete", m, &copySync, "copy+sync", sizeMiB, o.ok ? "secure delete of the row" : o.notice);
        }

        cabinet.db().close();
        fs::remove(cabinetPath);
        fs::remove(source);
        fs::remove(other);
        fs::remove_all(dir + "/private");
    }
    fs::remove_all(dir);
    std::printf("\n%s\n", allOk ? "all goals met (100 MiB and up)" : "some goals were missed");
    return 0;
}
