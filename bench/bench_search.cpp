// Search page latency on synthetic cabinets of 10,000 and 100,000 documents,
// each next to the time SQLite alone takes for the same MATCH or LIKE query,
// measured in the same run. Prints the ratio page / bare query per case.
//   bench_search [--keep DIR]   (cabinets are made once and reused from DIR)

#include "SyntheticCabinet.h"

#include "core/workspace/AppState.h"
#include "core/server/PageGenerators.h"
#include "core/server/Router.h"
#include "core/workspace/Workspace.h"
#include "core/server/SearchPages.h"
#include "core/store/Cabinet.h"
#include "core/text/Encoding.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

using namespace morvia;

namespace {

std::string g_dir = "/tmp/morvia-bench-search";

struct World
{
    Workspace workspace {"/opt/morvia/morvia"};
    Cabinet& cabinet = workspace.cabinet();
    AppState& state = workspace.state();
    Router& router = workspace.router();
};

World& world(int docs)
{
    static std::map<int, std::unique_ptr<World>> worlds;
    auto& w = worlds[docs];
    if (!w) {
        std::filesystem::create_directories(g_dir);
        const std::string path = g_dir + "/search-" + std::to_string(docs) + ".fly";
        std::string error;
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

const Query kQueries[] = {
    {"chinese_two_words", "资料 管理"},
    {"english_common_word", "THE"},
    {"title_mode", "TITLE:数据库"},
};

// The query the page runs, on its own.
std::string bareSql(int q, std::vector<SqlValue>& params)
{
    if (q == 2) {
        params = {SqlValue::text("%数据库%"), SqlValue(0)};
        return "select ParentId, Title, NodeId, CreateTime, Count, MarkTime, Keyword from TTree where Type=4 and "
               "Title like ? limit 10 offset ?";
    }
    params = {SqlValue::raw(SearchPages::matchExpression(toCharRefs(kQueries[q].searchString))), SqlValue(0)};
    return "select TTree.ParentId, TTree.Title, snippet(TContent), TContent.NodeId, TTree.CreateTime, TTree.Count, "
           "TTree.MarkTime, TTree.Keyword from TContent, TTree where TContent.Content match ? and TTree.NodeId=TContent.NodeId "
           "and TTree.Type=4 limit 10 offset ?";
}

void BM_BareQuery(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    const int q = static_cast<int>(state.range(1));
    std::vector<SqlValue> params;
    const std::string sql = bareSql(q, params);
    for (auto _ : state) {
        std::lock_guard guard(w.cabinet.lock());
        CppSQLite3Query cursor = w.cabinet.db().runQuery(sql, params);
        int rows = 0;
        while (!cursor.atEnd()) {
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
    w.state.setSearchString(kQueries[q].searchString);
    HttpRequest request;
    request.method = "GET";
    request.path = "/search/";
    size_t bytes = 0;
    for (auto _ : state) {
        BufferResponder out(request, w.router.resourceBase());
        w.router.route(request, out);
        bytes = out.output.size();
        benchmark::DoNotOptimize(out.output.data());
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.SetLabel(kQueries[q].name);
}

void cases(benchmark::internal::Benchmark* b)
{
    for (int docs : {10000, 100000})
        for (int q = 0; q < 3; ++q)
            b->Args({docs, q});
    b->ArgNames({"docs", "query"});
    b->Unit(benchmark::kMillisecond);
    b->MinTime(1.0);
}

BENCHMARK(BM_BareQuery)->Apply(cases);
BENCHMARK(BM_SearchPage)->Apply(cases);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            m_ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %10s %10s %8s\n", "case", "page ms", "query ms", "ratio");
        for (const auto& [name, ms] : m_ms) {
            if (name.rfind("BM_SearchPage", 0) != 0)
                continue;
            const std::string args = name.substr(name.find('/'));
            auto it = m_ms.find("BM_BareQuery" + args);
            const double bare = it == m_ms.end() ? 0 : it->second;
            std::printf("%-44s %10.3f %10.3f %8.2f\n", args.c_str(), ms, bare, bare > 0 ? ms / bare : 0);
        }
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--keep")
            g_dir = argv[i + 1];
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
