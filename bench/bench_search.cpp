// Search page latency on synthetic cabinets of 10,000 and 100,000 documents,
// each next to the time SQLite alone takes for the same MATCH or LIKE query,
// measured in the same run. Prints the ratio page / bare query per case.
//   bench_search [--keep DIR]   (cabinets are made once and reused from DIR)

#include "SyntheticCabinet.h"

#include "core/http/Router.h"
#include "core/pages/PageGenerators.h"
#include "core/pages/SearchPages.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/text/Encoding.h"
#include "core/workspace/Workspace.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

using namespace morvia;

namespace {

// Directory holding the generated cabinets. main replaces it with the --keep argument before any
// World is made.
std::string g_dir = "/tmp/morvia-bench-search";

// A workspace together with references to its cabinet, state and router. Those references are
// bound from workspace, which is declared first and so is already constructed.
struct World
{
    Workspace workspace{"/opt/morvia/morvia"};
    Cabinet& cabinet = workspace.cabinet();
    AppState& state = workspace.state();
    Router& router = workspace.router();
};

// Keeps one World per document count. Each is made the first time that count is asked for and
// lives until the process ends.
World& world(int docs)
{
    static std::map<int, std::unique_ptr<World>> worlds;
    auto& w = worlds[docs];
    if (!w) {
        std::filesystem::create_directories(g_dir);
        const std::string path = g_dir + "/search-" + std::to_string(docs) + ".fly";
        std::string error;
        // An existing cabinet file is reused. makeSyntheticCabinet runs only when the file is
        // absent, so a kept directory skips the costly generation.
        if (!std::filesystem::exists(path) && !makeSyntheticCabinet(path, docs, 200, 1000, 7, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        w = std::make_unique<World>();
        if (!w->cabinet.open(path, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); }))
            std::abort();
    }
    return *w;
}

struct Query
{
    const char* name;
    const char* searchString; // as the view stores it
};

// Indexed by state.range(1), which main fills with 0 to 2.
const Query kQueries[] = {
    {"chinese_two_words", "资料 管理"},
    {"english_common_word", "THE"},
    {"title_mode", "TITLE:数据库"},
};

// The statement the page runs, on its own, stepped to the end.
void BM_BareQuery(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    const int q = static_cast<int>(state.range(1));
    // The statement is built once, under the cabinet lock and outside the timed loop, so only
    // executing it and stepping through its rows is measured.
    SearchPages pages(w.cabinet, w.state, w.router.resourceBase());
    const std::optional<SearchRequest> request = SearchPages::parseSearchString(kQueries[q].searchString);
    if (!request)
        std::abort();
    SearchStatement st;
    {
        std::lock_guard guard(w.cabinet.lock());
        st = pages.statementFor(*request, 10);
    }
    for (auto _ : state) {
        std::lock_guard guard(w.cabinet.lock());
        CppSQLite3Query cursor = w.cabinet.db().runQuery(st.sql, st.params);
        int rows = 0;
        while (!cursor.atEnd()) {
            // Reading column 2 of every row makes SQLite produce that column's text, not only step
            // over the rows.
            benchmark::DoNotOptimize(cursor.text(2));
            ++rows;
            cursor.advance();
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(kQueries[q].name);
}

void BM_SearchPage(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    const int q = static_cast<int>(state.range(1));
    // The request carries only the path, so the search string is placed in the state beforehand.
    w.state.setSearchString(kQueries[q].searchString);
    HttpRequest request;
    request.method = "GET";
    request.path = "/search/";
    size_t bytes = 0;
    for (auto _ : state) {
        // A new responder in each iteration keeps output from growing across iterations.
        BufferResponder out(request, w.router.resourceBase());
        w.router.route(request, out);
        bytes = out.output.size();
        benchmark::DoNotOptimize(out.output.data());
    }
    // Reports the size of the last page produced.
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.SetLabel(kQueries[q].name);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                m_ms[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Medians; the CPU ratio is the steadier one on a shared machine.
        std::printf("\n%-28s %9s %9s %7s %9s %9s %7s\n", "case (medians)", "page ms", "query ms", "ratio", "page cpu",
                    "query cpu", "ratio");
        for (const auto& [name, page] : m_ms) {
            if (name.rfind("BM_SearchPage", 0) != 0)
                continue;
            // Everything from the first '/' on is the argument part of the name. The same suffix
            // on BM_BareQuery finds the bare query of the same case.
            const std::string args = name.substr(name.find('/'));
            auto it = m_ms.find("BM_BareQuery" + args);
            if (it == m_ms.end())
                continue;
            const Times bare = it->second;
            std::printf("%-28s %9.3f %9.3f %7.2f %9.3f %9.3f %7.2f\n", args.c_str(), page.real, bare.real,
                        page.real / bare.real, page.cpu, bare.cpu, page.cpu / bare.cpu);
        }
    }

private:
    struct Times
    {
        double real;
        double cpu;
    };
    std::map<std::string, Times> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    // The loop stops one before the end, so argv[i + 1] always exists when --keep is matched.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--keep")
            g_dir = argv[i + 1];
    // Each page right after its query, so that both see the same load.
    for (int docs : {10000, 100000})
        for (int q = 0; q < 3; ++q) {
            // For each case the bare query is registered directly before its page, so the two run
            // next to each other.
            for (auto [name, fn] :
                 {std::pair{"BM_BareQuery", &BM_BareQuery}, std::pair{"BM_SearchPage", &BM_SearchPage}})
                benchmark::RegisterBenchmark(name, fn)
                    ->Args({docs, q})
                    ->ArgNames({"docs", "query"})
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.3)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
        }
    // Initialize runs after registration, so its flags, such as a filter, apply to the registered
    // benchmarks.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
