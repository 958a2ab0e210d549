// Export and import of a whole cabinet next to SQLite's backup API and a
// plain file copy of the same file, measured in the same run. Prints the
// median wall-clock and processor time of each and their ratios to the backup
// API (goal: export and import at most 3x), and the longest time the import
// held the cabinet lock. On a shared machine the processor times are the
// steadier figures.
//   bench_transfer [--keep DIR] [--docs N] [--pictures P] [--runs R]
// The source cabinet (make_cabinet --docs N --pictures P) is made once in DIR.

#include "SyntheticCabinet.h"

#include "core/store/Cabinet.h"
#include "core/transfer/CabinetExport.h"
#include "core/transfer/CabinetImport.h"
#include "core/transfer/TickTree.h"
#include "core/tree/TreeOps.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace morvia;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A work context that is never cancelled, ignores progress and declines every question. It prints
// only notices other than the known start and done notices of export and import.
class QuietContext : public WorkContext
{
public:
    bool cancelled() const override { return false; }
    void progress(int, int) override {}
    void notice(const std::string& text) override
    {
        if (text != CabinetExport::kStartNotice && text != CabinetExport::kDoneNotice
            && text != CabinetImport::kDoneNotice)
            std::fprintf(stderr, "notice: %s\n", text.c_str());
    }
    bool ask(const std::string&) override { return false; }
};

// Flushes the copied file to disk so the copy's time includes writing it out. If the file cannot
// be opened, nothing is flushed and no error is raised.
void fsyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "bench_transfer: %s\n", what.c_str());
    std::exit(1);
}

// Processor time of the whole process, summed over all its threads.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Times
{
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Takes the vector by value so sorting leaves the caller's data untouched. With an even count it
// returns the upper middle value; for example, 4 values give index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = "/tmp/morvia-bench-transfer";
    int docs = 10000, pictures = 2000, runs = 3;
    // Options are read in name and value pairs, and a trailing argument without a value is
    // ignored. A non-numeric value makes std::stoi throw. --runs is raised to at least 1, so
    // median always has a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--keep")
            dir = argv[i + 1];
        else if (a == "--docs")
            docs = std::stoi(argv[i + 1]);
        else if (a == "--pictures")
            pictures = std::stoi(argv[i + 1]);
        else if (a == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else
            fail("unknown option " + a);
    }
    fs::create_directories(dir);
    // The file name includes the document and picture counts, so each size gets its own cabinet in
    // DIR and is generated only once.
    const std::string source = dir + "/source-" + std::to_string(docs) + "-" + std::to_string(pictures) + ".fly";
    if (!fs::exists(source)) {
        std::string error;
        std::printf("making %s ...\n", source.c_str());
        if (!makeSyntheticCabinet(source, docs, 100, 1000, 1, error, pictures))
            fail(error);
    }
    const std::string out = dir + "/out.fly";

    Cabinet cabinet;
    if (!cabinet.open(source, [](const std::string& t) { fail(t); }))
        fail("cannot open " + source);
    // Every node is ticked, so the export copies all items and the import all documents.
    TickTree tree(loadTree(cabinet, SiblingOrder::TurnOnly));
    tree.setAll(true);
    const std::vector<TreeNode> items = tree.tickedItems();
    std::vector<int> documents;
    for (const TreeNode& n : tree.tickedDocuments())
        documents.push_back(n.nodeId);
    std::printf("%s: %.1f MB, %zu nodes, %zu documents, %d pictures\n", source.c_str(),
                static_cast<double>(fs::file_size(source)) / 1e6, items.size(), documents.size(),
                cabinet.db().runScalar("select count(*) from TImages"));

    Times copyTimes, backupTimes, exportTimes, importTimes;
    std::chrono::microseconds longestHold{0}, totalHold{0};
    int holds = 0;
    QuietContext quiet;
    // Wraps one operation with a wall-clock measurement and a process processor-time measurement.
    // The wall clock is started first and read last, so it encloses the processor measurement.
    auto timed = [](Times& times, const std::function<void()>& work) {
        const auto start = Clock::now();
        const double cpu = processSeconds();
        work();
        times.cpu.push_back(processSeconds() - cpu);
        times.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    };
    for (int run = 0; run < runs; ++run) {
        // The output file is removed before each operation, so every operation writes a new file.
        fs::remove(out);
        timed(copyTimes, [&] {
            fs::copy_file(source, out, fs::copy_options::overwrite_existing);
            fsyncFile(out);
        });

        fs::remove(out);
        timed(backupTimes, [&] {
            sqlite3* dest = nullptr;
            if (sqlite3_open(out.c_str(), &dest) != SQLITE_OK)
                fail("cannot open " + out);
            // The cabinet lock is held for the whole backup, and a step of -1 copies every page in
            // one call.
            std::lock_guard guard(cabinet.lock());
            sqlite3_backup* backup = sqlite3_backup_init(dest, "main", cabinet.db().handle(), "main");
            if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
                fail(std::string("backup: ") + sqlite3_errmsg(dest));
            sqlite3_backup_finish(backup);
            sqlite3_close(dest);
        });

        fs::remove(out);
        TransferResult exported;
        timed(exportTimes, [&] { exported = CabinetExport(cabinet, out, items).run(quiet); });
        // The export must report Done and exactly as many copied items as were ticked. Anything
        // else ends the program.
        if (exported.status != TransferStatus::Done || exported.copied != static_cast<int>(items.size()))
            fail("export: " + exported.error);

        fs::remove(out);
        // The empty target cabinet and the import source are prepared outside the timed call, so
        // only the import itself is measured.
        if (!createCabinetFile(out))
            fail("cannot create " + out);
        Cabinet target;
        if (!target.open(out, [](const std::string& t) { fail(t); }))
            fail("cannot open " + out);
        auto from = openImportSource(source, target, [](const std::string& t) { fail(t); });
        TransferResult imported;
        timed(importTimes, [&] { imported = CabinetImport(target, *from, 0, documents).run(quiet); });
        if (imported.status != TransferStatus::Done || imported.copied != static_cast<int>(documents.size()))
            fail("import: " + imported.error);
        // Lock-hold figures accumulate over all runs. The mean printed below is the total divided
        // by the number of holds.
        longestHold = std::max(longestHold, imported.longestLockHold);
        totalHold += imported.totalLockHold;
        holds += imported.lockHolds;
    }
    fs::remove(out);

    // Both ratio columns divide by the backup API's medians, so its own row shows 1.00.
    const double backupWall = median(backupTimes.wall), backupCpu = median(backupTimes.cpu);
    std::printf("\n%-22s %10s %10s %10s %10s\n", "operation", "wall s", "x backup", "cpu s", "x backup");
    auto row = [&](const char* name, const Times& times) {
        std::printf("%-22s %10.3f %10.2f %10.3f %10.2f\n", name, median(times.wall), median(times.wall) / backupWall,
                    median(times.cpu), median(times.cpu) / backupCpu);
    };
    row("file copy + fsync", copyTimes);
    row("SQLite backup API", backupTimes);
    row("export everything", exportTimes);
    row("import everything", importTimes);
    // With no holds recorded, the mean is printed as 0.
    std::printf("\nimport: longest cabinet lock hold %.1f ms, mean %.1f ms over %d batches (aim: "
                "about 200 ms)\n",
                static_cast<double>(longestHold.count()) / 1000.0,
                holds ? static_cast<double>(totalHold.count()) / 1000.0 / holds : 0.0, holds);
    std::printf("goal: export and import at most 3x the backup API (medians of %d runs)\n", runs);
    return 0;
}
