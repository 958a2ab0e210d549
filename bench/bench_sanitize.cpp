// Sanitizer throughput next to gumbo's bare parse of the same bytes, measured
// in the same run: on the demonstration cabinet's bodies, on a 1 MB clipped
// web page as it arrives (scripts, handlers, frames), and on the same page as
// it is stored after the save pipeline has sanitized it (the form every page
// request sees). Prints the ratio sanitize / bare parse per case; the goal is
// at most 2.
#include "core/store/Cabinet.h"
#include "core/text/HtmlSanitizer.h"
#include "core/workspace/DemoCabinet.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace morvia;

namespace {

// Builds the demonstration cabinet in a temporary directory, opens it and returns the text of
// every document whose Content is non-empty, in NodeId order. Any failure aborts the process,
// because no benchmark in this file can run without its input.
std::vector<std::string> demoBodies()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "morvia-bench-sanitize";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "demo.fly").string();
    // Any cabinet left at the same path by an earlier run is removed before the demo cabinet is
    // made again.
    std::filesystem::remove(path);
    // The length 16 is passed explicitly because the literal contains NUL bytes, and the C-string
    // constructor would stop at the first of them.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Each picture appends a different final byte to the shared prefix, so the three picture
    // contents differ from one another.
    std::map<std::string, std::string> pictures{
        {"chart.png", png + "c"}, {"sunset.png", png + "s"}, {"breakfast.png", png + "b"}};
    std::string error;
    if (!makeDemoCabinet(path, pictures, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    Cabinet cabinet;
    // The message callback discards every text it receives. Only the result of open decides
    // whether the run continues.
    if (!cabinet.open(path, [](const std::string&) {}))
        std::abort();
    std::vector<std::string> bodies;
    // The where clause skips empty bodies, so only documents that have content are parsed.
    // Ordering by NodeId gives the same sequence of texts on every run.
    CppSQLite3Query q = cabinet.db().runQuery("select Content from TContent where Content<>'' order by NodeId");
    while (!q.atEnd()) {
        bodies.push_back(q.textOr(0, ""));
        q.advance();
    }
    return bodies;
}

// A clipped news page of about 1 MB: navigation, article text with links,
// pictures, tables and comments, Chinese text in the stored 7-bit form, and
// what a real page carries besides: scripts, handlers, frames and a form.
std::string clippedPage()
{
    // The outer div opened here is closed once, after the loop.
    std::string page = "<div id=\"page\" class=\"layout\"><style>.story p{line-height:1.6}</style>";
    int n = 0;
    // Sections are appended until the string reaches 1 MB, so the last section can push it
    // slightly past that size. Each section gets the next value of n, so its URLs, handler
    // arguments and labels differ from those of every other section.
    while (page.size() < 1024 * 1024) {
        const std::string i = std::to_string(n++);
        page += "<!-- section " + i
                + " --><div class=\"story\" style=\"margin:0 auto;width:90%\">"
                  "<ul class=\"nav\"><li><a href=\"https://news.example.com/world/"
                + i
                + "\">World</a></li>"
                  "<li><a href=\"/local/"
                + i + "\" onclick=\"track(" + i
                + ")\">&#x672C;&#x5730;</a></li>"
                  "<li><a href=\"javascript:void(0)\" onmouseover=\"menu("
                + i
                + ")\">More</a></li></ul>"
                  "<h2 class=\"headline\">&#x65B0;&#x95FB;&#x6807;&#x9898; "
                + i
                + ": Markets &amp; weather</h2>"
                  "<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do "
                  "<i>eiusmod</i> tempor "
                  "incididunt ut labore et dolore magna aliqua. "
                  "&#x4ECA;&#x5929;&#x5929;&#x6C14;&#x6674;&#x6717;&#xFF0C;"
                  "&#x9002;&#x5408;&#x51FA;&#x884C;&#x3002; <a href=\"http://example.com/a?x=1&amp;y="
                + i
                + "\" title=\"more\">Read more</a></p>"
                  "<p><img src=\"http://img.example.com/photos/"
                + i
                + ".jpg\" width=\"640\" height=\"360\" "
                  "alt=\"photo "
                + i
                + "\" onerror=\"this.src='/fallback.png'\"><br>"
                  "<span class=\"caption\" style=\"color:#666\">Photo: agency</span></p>"
                  "<table class=\"data\" border=\"1\" "
                  "cellpadding=\"2\"><tr><th>City</th><th>&#x6C14;&#x6E29;</th></tr>"
                  "<tr><td>Beijing</td><td>21</td></tr><tr><td>Shanghai</td><td>24</td></tr></table>"
                  "<script type=\"text/javascript\">var ad"
                + i + " = load('slot-" + i
                + "'); document.write('<b>ad</b>');</script>"
                  "<iframe src=\"https://ads.example.com/"
                + i
                + "\" width=\"300\" height=\"250\"></iframe>"
                  "<form action=\"/subscribe\"><input name=\"mail\" "
                  "onfocus=\"hint()\"><button>OK</button></form>"
                  "<blockquote cite=\"http://example.org/q\"><p>&ldquo;Quote "
                + i
                + "&rdquo; &mdash; someone</p></blockquote>"
                  "</div>";
    }
    page += "</div>";
    return page;
}

// Index 0 gives the demo bodies, 1 the raw page and any other value the page after one sanitize
// pass. The function-local statics are built once, on first use, and shared by every benchmark.
// The stored page is built from clipped, which is declared, and therefore initialized, before it.
const std::vector<std::string>& input(int which)
{
    static const std::vector<std::string> demo = demoBodies();
    static const std::vector<std::string> clipped{clippedPage()};
    static const std::vector<std::string> stored{sanitizeHtml(clipped.front())};
    return which == 0 ? demo : which == 1 ? clipped : stored;
}

// Indexed by state.range(0), so its order has to match the order of the cases in input().
const char* const kNames[] = {"demo_bodies", "clipped_1MB_as_fetched", "clipped_1MB_as_stored"};

// Sums the lengths of all texts, so SetBytesProcessed reports throughput per input byte over a
// whole pass through the set.
size_t totalBytes(const std::vector<std::string>& texts)
{
    size_t n = 0;
    for (const auto& t : texts)
        n += t.size();
    return n;
}

void BM_GumboParse(benchmark::State& state)
{
    const auto& texts = input(static_cast<int>(state.range(0)));
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // as the sanitizer parses
    for (auto _ : state) {
        for (const auto& t : texts) {
            GumboOutput* out = gumbo_parse_with_options(&options, t.data(), t.size());
            // Passing the root to DoNotOptimize stops the compiler from treating the parse as dead
            // work.
            benchmark::DoNotOptimize(out->root);
            gumbo_destroy_output(&options, out);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes(texts)));
    state.SetLabel(kNames[state.range(0)]);
}

void BM_Sanitize(benchmark::State& state)
{
    const auto& texts = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& t : texts) {
            std::string out = sanitizeHtml(t);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes(texts)));
    state.SetLabel(kNames[state.range(0)]);
}

// Returns the processor time consumed by the calling thread only, so time the thread spends
// descheduled on a busy machine is not counted.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both, one after the other on the same bytes in every iteration, so that the
// ratio does not depend on what else the (shared) machine does meanwhile.
void BM_SideBySide(benchmark::State& state)
{
    const auto& texts = input(static_cast<int>(state.range(0)));
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    double parse = 0;
    double sanitize = 0;
    for (auto _ : state) {
        for (const auto& t : texts) {
            // Each text is timed on its own. Parsing, including gumbo_destroy_output, falls
            // between t0 and t1. Sanitizing runs from t1 to the next clock read.
            const double t0 = threadCpuSeconds();
            GumboOutput* out = gumbo_parse_with_options(&options, t.data(), t.size());
            benchmark::DoNotOptimize(out->root);
            gumbo_destroy_output(&options, out);
            const double t1 = threadCpuSeconds();
            std::string clean = sanitizeHtml(t);
            benchmark::DoNotOptimize(clean.data());
            sanitize += threadCpuSeconds() - t1;
            parse += t1 - t0;
        }
    }
    // Totals are divided by the iteration count, giving microseconds per pass over the whole set.
    // For example, 0.5 s of parsing over 100 iterations reports 5000 us.
    state.counters["parse_us"] = parse * 1e6 / static_cast<double>(state.iterations());
    state.counters["sanitize_us"] = sanitize * 1e6 / static_cast<double>(state.iterations());
    // When no parse time was measured the ratio is reported as 0 instead of dividing by zero.
    state.counters["ratio"] = parse > 0 ? sanitize / parse : 0;
    state.SetLabel(kNames[state.range(0)]);
}

// Registers each benchmark once per input index 0 to 2 and reports its times in microseconds.
void cases(benchmark::internal::Benchmark* b)
{
    for (int which = 0; which < 3; ++which)
        b->Arg(which);
    b->ArgName("input");
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_GumboParse)->Apply(cases);
BENCHMARK(BM_Sanitize)->Apply(cases);
BENCHMARK(BM_SideBySide)->Apply(cases);

// Prints the usual console report, then gathers the counters of the side-by-side runs and prints
// them as one summary table at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // rfind starting at position 0 acts as a prefix test. Only the BM_SideBySide runs set
            // the three counters read below.
            if (r.benchmark_name().rfind("BM_SideBySide", 0) != 0)
                continue;
            // A missing counter reads as 0.0 instead of throwing.
            auto get = [&](const char* name) {
                auto it = r.counters.find(name);
                return it == r.counters.end() ? 0.0 : static_cast<double>(it->second);
            };
            // report_label holds the input name set through SetLabel.
            m_rows.push_back({r.report_label, get("sanitize_us"), get("parse_us"), get("ratio")});
        }
    }
    void Finalize() override
    {
        // Finalize runs after every benchmark has finished, so the table lists the rows in the
        // order the runs completed.
        ConsoleReporter::Finalize();
        std::printf("\n%-26s %12s %12s %8s\n", "input", "sanitize us", "parse us", "ratio");
        std::printf("(thread CPU time per pass, both measured in turn; goal: ratio at most 2)\n");
        for (const Row& row : m_rows)
            std::printf("%-26s %12.1f %12.1f %8.2f\n", row.label.c_str(), row.sanitize, row.parse, row.ratio);
    }

private:
    struct Row
    {
        std::string label;
        double sanitize, parse, ratio;
    };
    std::vector<Row> m_rows;
};

} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the benchmark library's own flags from argv before the runs start with
    // the custom reporter.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
