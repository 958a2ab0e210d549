// The feed page for a local 500-item feed of about 2 MB, next to libxml2
// parsing the same bytes alone, measured in the same run. The page is asked
// for through the router as a connection would: download from a server on
// 127.0.0.1, parse, walk, clean the descriptions, build the page and frame it
// (the answer is counted as a socket would take it, not copied). Goal: the
// page costs at most twice the bare parse. The goal's figure times the two in
// turn, pair by pair; the other benchmarks break the page down.

#include "core/feeds/CFeed.h"
#include "core/feeds/FeedText.h"
#include "core/http/Router.h"
#include "core/pages/FeedPages.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/text/Encoding.h"
#include "core/workspace/Workspace.h"

#include "TestHttpServer.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace morvia;

namespace {

std::string makeFeed(int items)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
                      "<title>基准频道</title><link>http://127.0.0.1/</link><description>Benchmark feed</description>"
                      "<language>zh-cn</language><copyright>Morvia</copyright>\n";
    const std::string paragraph =
        "<p>今天的新闻：本地内容服务器把每一条资讯都整理成页面，读者点击标题即可展开正文。"
        "The quick brown fox jumps over the lazy dog, and <a href=\"http://example.org/more\">reads more</a> "
        "with <b>bold</b> and <i>italic</i> words.</p><p><img src=\"http://example.org/pic.png\" alt=\"图\" "
        "width=\"120\" height=\"80\">图片说明与一段较长的中文文字，用来模拟真实订阅源里的摘要内容。</p>";
    for (int i = 0; i < items; ++i) {
        std::string body;
        while (body.size() < 3600)
            body += paragraph;
        xml += "<item><title>第 " + std::to_string(i) + " 条：Item number " + std::to_string(i) + "</title>";
        xml +=
            "<link>http://example.org/news/" + std::to_string(i) + "?from=rss&amp;id=" + std::to_string(i) + "</link>";
        xml += "<author>editor@example.org (编辑)</author><category>新闻</category>";
        xml += "<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>";
        if (i % 2) {
            xml += "<description><![CDATA[" + body + "]]></description>";
        } else {
            std::string escaped;
            for (char c : body)
                escaped += c == '<'   ? std::string("&lt;")
                           : c == '>' ? std::string("&gt;")
                           : c == '&' ? std::string("&amp;")
                                      : std::string(1, c);
            xml += "<description>" + escaped + "</description>";
        }
        xml += "</item>\n";
    }
    xml += "</channel></rss>\n";
    return xml;
}

struct World
{
    std::string feed = makeFeed(500);
    test::TestHttpServer server;
    Workspace workspace{"/opt/morvia/morvia"};
    Cabinet& cabinet = workspace.cabinet();
    AppState& state = workspace.state();
    Router& router = workspace.router();

    World()
    {
        server.serve("/feed.xml", test::reply(feed, 200, "application/rss+xml"));
        state.setNoticeSink([](const std::string& text) { std::fprintf(stderr, "notice: %s\n", text.c_str()); });
        xmlInitParser();
    }
};

World& world()
{
    static World w;
    return w;
}

void BM_BareParse(benchmark::State& state)
{
    const std::string& bytes = world().feed;
    for (auto _ : state) {
        // The options the feed reader parses with.
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ParseAndWalk(benchmark::State& state)
{
    const std::string& bytes = world().feed;
    for (auto _ : state) {
        CFeed feed;
        benchmark::DoNotOptimize(feed.parse(bytes));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The parts of the page, for finding where its time goes.
void BM_Download(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpFetch::get(w.server.url("/feed.xml"), CFeed::defaultFetchOptions()).bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.feed.size()));
}

void BM_BuildPage(benchmark::State& state)
{
    World& w = world();
    CFeed feed;
    feed.parse(w.feed);
    FeedPages pages(w.cabinet, w.state, w.router.resourceBase());
    for (auto _ : state)
        benchmark::DoNotOptimize(pages.feedPage(feed).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.feed.size()));
}

// The page without its download: the parse walk and the page text.
void BM_ParseAndPage(benchmark::State& state)
{
    World& w = world();
    FeedPages pages(w.cabinet, w.state, w.router.resourceBase());
    for (auto _ : state) {
        CFeed feed;
        feed.parse(w.feed);
        benchmark::DoNotOptimize(pages.feedPage(feed).size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.feed.size()));
}

// The cleaning of the item descriptions alone (the HTML5 parse and the
// allow-list), the part of the page that has to stay whatever it costs.
void BM_CleanDescriptions(benchmark::State& state)
{
    World& w = world();
    CFeed feed;
    feed.parse(w.feed);
    for (auto _ : state) {
        size_t size = 0;
        for (const CFeedItem& item : feed.items())
            size += cleanFeedDescription(item.description).size();
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.feed.size()));
}

void BM_SevenBit(benchmark::State& state)
{
    World& w = world();
    CFeed feed;
    feed.parse(w.feed);
    const std::string page = FeedPages(w.cabinet, w.state, w.router.resourceBase()).feedPage(feed);
    for (auto _ : state)
        benchmark::DoNotOptimize(toCharRefs(page).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.feed.size()));
}

// Takes the answer as a socket would, without keeping a copy of it.
class CountingResponder : public Responder
{
public:
    using Responder::Responder;
    size_t bytes = 0;

protected:
    void write(std::string_view data) override
    {
        benchmark::DoNotOptimize(data.data());
        bytes += data.size();
    }
};

// The request a tab sends for the feed page.
HttpRequest feedRequest(World& w)
{
    HttpRequest request;
    request.method = "GET";
    request.path = "/rss/" + w.server.url("/feed.xml");
    request.version = "HTTP/1.0";
    return request;
}

void BM_FeedPage(benchmark::State& state)
{
    World& w = world();
    const HttpRequest request = feedRequest(w);
    size_t size = 0;
    for (auto _ : state) {
        CountingResponder out(request, w.router.resourceBase());
        w.router.route(request, out);
        size = out.bytes;
    }
    state.counters["page_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.feed.size()));
}

// The goal's own figure: the page and the bare parse timed in turn, pair by
// pair, so that a machine whose speed drifts (a shared one does) slows both
// alike; the median of the pairs' ratios.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct PairedRatios
{
    double elapsed = 0;
    double cpu = 0;
    size_t pairs = 0;
};

PairedRatios& pairedRatios()
{
    static PairedRatios r;
    return r;
}

void BM_PageAndParseInTurn(benchmark::State& state)
{
    World& w = world();
    const HttpRequest request = feedRequest(w);
    const std::string& bytes = w.feed;
    std::vector<double> elapsed, cpu;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
        const auto t1 = Clock::now();
        const double c1 = threadCpuMs();
        CountingResponder out(request, w.router.resourceBase());
        w.router.route(request, out);
        benchmark::DoNotOptimize(out.bytes);
        const auto t2 = Clock::now();
        const double c2 = threadCpuMs();
        elapsed.push_back(std::chrono::duration<double>(t2 - t1) / std::chrono::duration<double>(t1 - t0));
        cpu.push_back((c2 - c1) / (c1 - c0));
    }
    PairedRatios& r = pairedRatios();
    r.elapsed = median(elapsed);
    r.cpu = median(cpu);
    r.pairs = elapsed.size();
    state.counters["page_per_parse"] = r.elapsed;
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ParseAndWalk)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BuildPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ParseAndPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CleanDescriptions)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SevenBit)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_FeedPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PageAndParseInTurn)->Unit(benchmark::kMillisecond)->Iterations(200);

// The machine may be shared: the best of the repetitions is the figure least
// disturbed by other work, for the reference and the page alike. The time the
// measuring thread spent on a CPU is printed beside the elapsed time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.run_name.function_name;
            keepLeast(m_wall, name, r.GetAdjustedRealTime());
            keepLeast(m_cpu, name, r.GetAdjustedCPUTime());
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const PairedRatios& r = pairedRatios();
        if (r.pairs)
            std::printf("\nfeed page / bare parse, timed in turn (median of %zu pairs): %.2f x "
                        "elapsed, %.2f x on CPU"
                        "   [goal <= 2.00 x] %s\n",
                        r.pairs, r.elapsed, r.cpu, r.elapsed <= 2.0 ? "ok" : "OVER GOAL");
        if (!m_wall.count("BM_BareParse"))
            return;
        const double wall = m_wall["BM_BareParse"], cpu = m_cpu["BM_BareParse"];
        std::printf("\nfeed: %zu bytes, 500 items; bare parse %.2f ms elapsed, %.2f ms on CPU (best of 5)\n",
                    world().feed.size(), wall, cpu);
        for (const char* name : {"BM_ParseAndWalk", "BM_Download", "BM_BuildPage", "BM_ParseAndPage",
                                 "BM_CleanDescriptions", "BM_SevenBit", "BM_FeedPage"})
            if (m_wall.count(name))
                std::printf("%-20s %8.2f ms = %5.2f x bare parse elapsed   %8.2f ms = %5.2f x on CPU\n", name,
                            m_wall[name], m_wall[name] / wall, m_cpu[name], m_cpu[name] / cpu);
    }

private:
    static void keepLeast(std::map<std::string, double>& m, const std::string& name, double value)
    {
        if (!m.count(name) || value < m[name])
            m[name] = value;
    }
    std::map<std::string, double> m_wall, m_cpu;
};

} // namespace

int main(int argc, char** argv)
{
    world();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
