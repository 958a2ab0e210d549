// The calendar on a synthetic cabinet of 100,000 documents and 10,000
// calendar rows, each case next to a reference measured in the same run:
//   - loading the entry list against the two bare queries stepped to the end;
//   - refilling a 6 x 7 grid against one plain pass over the entry list.
// Prints the two ratios at the end.
//   bench_calendar [--keep DIR]   (the cabinet is made once and reused from DIR)

#include "SyntheticCabinet.h"

#include "core/calendar/CCalendarDoc.h"
#include "core/calendar/MonthGridModel.h"
#include "core/store/Cabinet.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

using namespace morvia;

namespace {

// The default folder for the cabinet. main replaces it from --keep before any benchmark runs, and
// world() reads it only on its first call.
std::string g_dir = "/tmp/morvia-bench-calendar";

struct World
{
    Cabinet cabinet;
    CCalendarDoc doc;
};

World& world()
{
    // The world is built on the first call and kept for the whole process, so every case shares
    // one opened cabinet and one loaded doc. The synthetic file is generated only when it is not
    // already in the folder.
    static std::unique_ptr<World> w;
    if (!w) {
        std::filesystem::create_directories(g_dir);
        const std::string path = g_dir + "/calendar-100000.fly";
        std::string error;
        // If either generation step fails, the half-written file is removed so a later run does
        // not reuse it, and the process aborts.
        if (!std::filesystem::exists(path)
            && (!makeSyntheticCabinet(path, 100000, 200, 1000, 7, error)
                || !addSyntheticCalendar(path, 10000, 8, error))) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::filesystem::remove(path);
            std::abort();
        }
        w = std::make_unique<World>();
        if (!w->cabinet.open(path, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); }))
            std::abort();
        // This doc holds the entries that BM_PlainPass walks and BM_Refresh6x7 lays out.
        // BM_LoadList loads into a doc of its own.
        w->doc.load(w->cabinet);
    }
    return *w;
}

void BM_BareQueries(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        // The cabinet's lock is held for the whole iteration, covering both queries. rows counts
        // the two results together and exists only so the loop cannot be optimised away.
        std::lock_guard guard(w.cabinet.lock());
        int rows = 0;
        for (const char* sql : {"select ID, Title, StartTime, DueTime, Complate, Priority from "
                                "Calendar order by StartTime;",
                                "select NodeId, Title, ParentId, CreateTime, MarkTime from TTree "
                                "order by CreateTime;"}) {
            CppSQLite3Query q = w.cabinet.db().runQuery(sql);
            for (; !q.atEnd(); q.advance())
                ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}

void BM_LoadList(benchmark::State& state)
{
    World& w = world();
    // Every iteration loads into this same doc object. An incomplete load marks the case as
    // errored instead of letting its time stand.
    CCalendarDoc doc;
    for (auto _ : state) {
        CalendarLoadResult r = doc.load(w.cabinet);
        if (!r.complete)
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(doc.entries().data());
    }
    // The counter is read after the loop, so it gives the entry count of the last load.
    state.counters["entries"] = static_cast<double>(doc.entries().size());
}

void BM_PlainPass(benchmark::State& state)
{
    World& w = world();
    const auto& entries = w.doc.entries();
    for (auto _ : state) {
        int64_t sum = 0;
        // Reads the kind and the day counts of start and due from every entry, and sums them so
        // the pass cannot be optimised away.
        for (const CalendarEntry& e : entries)
            sum += static_cast<int>(e.kind) + e.start.day().time_since_epoch().count()
                   + e.due.day().time_since_epoch().count();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Refresh6x7(benchmark::State& state)
{
    World& w = world();
    // The callable always returns the same time, so every run refreshes from the same moment.
    MonthGridModel grid(w.doc, [] { return CalendarTime::parse("2026-6-15 10:0:0"); });
    grid.setWeeks(6);
    // Arg 0 times the grid as built. Arg 1 toggles statistics once before timing, and the label
    // names it "statistics on".
    if (state.range(0))
        grid.toggleStatistics();
    size_t lines = 0;
    for (auto _ : state) {
        grid.refresh();
        // lines is reset on each iteration, so the counter after the loop holds one refresh's
        // total over the shown cells.
        lines = 0;
        for (const GridCell& c : grid.shownCells())
            lines += grid.lines(c).size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetLabel(state.range(0) ? "statistics on" : "statistics off");
}

BENCHMARK(BM_BareQueries)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
// Arg adds the suffixes /0 and /1 to the names, and Finalize looks the runs up by those names.
BENCHMARK(BM_Refresh6x7)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Times are kept in nanoseconds: 3.5 in milliseconds times 1e6 gives 3.5e6 ns, and
            // Finalize divides by 1e6 to print milliseconds. A later run with the same name
            // overwrites the earlier one.
            m_ns[r.benchmark_name()] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
            m_cpu[r.benchmark_name()] = r.GetAdjustedCPUTime() * multiplier(r.time_unit);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Names carry the run's settings ("/min_time:2.000") after the case.
        auto find = [](const std::map<std::string, double>& times, const std::string& name) {
            for (const auto& [run, ns] : times)
                if (run == name || run.rfind(name + "/min_time", 0) == 0)
                    return ns;
            return 0.0;
        };
        // Wall time and processor time: on a shared machine the second is the steadier.
        auto ratio = [&](const char* a, const char* b) {
            const double x = find(m_ns, a), y = find(m_ns, b);
            const double cx = find(m_cpu, a), cy = find(m_cpu, b);
            // A reference time of zero prints a ratio of 0 rather than dividing by it.
            std::printf("%-20s %-16s %10.3f %10.3f %7.2f %10.3f %10.3f %7.2f\n", a, b, x / 1e6, y / 1e6,
                        y > 0 ? x / y : 0, cx / 1e6, cy / 1e6, cy > 0 ? cx / cy : 0);
        };
        std::printf("\n%-20s %-16s %10s %10s %7s %10s %10s %7s\n", "case", "reference", "wall ms", "ref ms", "ratio",
                    "cpu ms", "ref ms", "ratio");
        ratio("BM_LoadList", "BM_BareQueries");
        ratio("BM_Refresh6x7/0", "BM_PlainPass");
        ratio("BM_Refresh6x7/1", "BM_PlainPass");
    }

private:
    static double multiplier(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            // Nanoseconds, and any other unit, take a factor of 1.
            return 1;
        }
    }
    std::map<std::string, double> m_ns;
    std::map<std::string, double> m_cpu;
};

} // namespace

int main(int argc, char** argv)
{
    // A --keep given as the last argument has no value and is ignored. If it appears more than
    // once, the last one wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--keep")
            g_dir = argv[i + 1];
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter makes the ratio table print after the usual console output.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
