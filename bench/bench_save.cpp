// Saving an edited document into a cabinet of 10,000 documents: N = 1, 20 and
// 200 pictures of 100 KB, half of them already stored (reached through their
// files), the other half new, read from files or fetched from a server on
// 127.0.0.1. The reference, measured in the same run, writes the same new
// bytes as the save does (the same escaped text into the same table, prepared
// inserts) plus one update of the body, in one transaction. Goal: the save
// costs at most twice the reference.
//
// Between iterations (not timed) the new rows are deleted and the body
// emptied again, so every iteration finds the cabinet as the first did.

#include "core/document/SavePipeline.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/Transaction.h"
#include "core/text/Digest.h"

#include "SyntheticCabinet.h"
#include "TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>

using namespace morvia;
namespace fs = std::filesystem;

namespace {

constexpr size_t kPictureBytes = 100 * 1024;
constexpr int kDocument = 77;
// Seeds of the pictures already stored and of each round's new ones never meet,
// however many rounds run (a new picture equal to a stored one would be kept,
// not added).
constexpr uint64_t kStoredSeed = 1ull << 62;

std::string pictureBytes(uint64_t seed)
{
    std::string s = "\x89PNG\r\n\x1a\n";
    s.resize(kPictureBytes);
    std::mt19937_64 rng(seed);
    for (size_t i = 8; i + 8 <= s.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct World
{
    fs::path dir;
    Cabinet cabinet;
    int baseImageId = 0;
    test::TestHttpServer server;
    std::mutex webLock;
    std::map<std::string, std::string> web; // path -> bytes
    uint64_t round = 0;

    World()
    {
        char name[] = "/tmp/morvia-bench-save-XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        dir = name;
        const std::string path = (dir / "bench.fly").string();
        std::string error;
        if (!makeSyntheticCabinet(path, 10000, 100, 2000, 7, error) || !cabinet.open(path, [](const std::string&) {})) {
            std::fprintf(stderr, "cabinet: %s\n", error.c_str());
            std::abort();
        }
        cabinet.db().runStatement("update TContent set Content='', Link='' where NodeId=?", {SqlValue(kDocument)});
        // The already stored half: files whose bytes the cabinet holds.
        for (int i = 0; i < 100; ++i) {
            const std::string bytes = pictureBytes(kStoredSeed + static_cast<uint64_t>(i));
            writeFile(storedFile(i), bytes);
            storeImage(cabinet, 1 + i, bytes, ".png");
        }
        baseImageId = cabinet.db().runScalar("select max(ImageId) from TImages");
        server.on("/p/*", [this](const test::TestHttpRequest& r) {
            std::lock_guard guard(webLock);
            auto it = web.find(r.path);
            return it == web.end() ? test::reply("not found", 404) : test::reply(it->second, 200, "image/png");
        });
    }
    ~World()
    {
        cabinet.close();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string storedFile(int i) const { return (dir / ("stored-" + std::to_string(i) + ".png")).string(); }

    // The new pictures of one iteration: their bytes and the HTML naming all N.
    struct Round
    {
        std::vector<std::string> fresh;
        std::string html;
    };
    Round prepare(int n, bool overHttp)
    {
        Round r;
        ++round;
        r.html = "<p>基准文档 benchmark text</p>";
        const int stored = n / 2;
        for (int i = 0; i < n; ++i) {
            std::string src;
            if (i < stored) {
                src = "file://" + storedFile(i);
            } else {
                std::string bytes = pictureBytes(round * 1000 + static_cast<uint64_t>(i));
                const std::string name = "new-" + std::to_string(i) + ".png";
                if (overHttp) {
                    std::lock_guard guard(webLock);
                    web["/p/" + name] = bytes;
                    src = server.url("/p/" + name);
                } else {
                    writeFile((dir / name).string(), bytes);
                    src = "file://" + (dir / name).string();
                }
                r.fresh.push_back(std::move(bytes));
            }
            r.html += "<p><img src=\"" + src + "\" border=0></p>";
        }
        return r;
    }
    void reset()
    {
        std::lock_guard guard(cabinet.lock());
        cabinet.db().runStatement("delete from TImages where ImageId>?", {SqlValue(baseImageId)});
        cabinet.db().runStatement("update TContent set Content='', Link='' where NodeId=?", {SqlValue(kDocument)});
    }
};

World& world()
{
    static World w;
    return w;
}

void BM_Save(benchmark::State& state, bool overHttp)
{
    World& w = world();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const World::Round r = w.prepare(n, overHttp);
        state.ResumeTiming();
        SaveSettings settings;
        settings.nodeId = kDocument;
        settings.server = LocalAddress(1); // no picture here is already the server's
        settings.resourceBase = "/opt/morvia/morvia";
        SavePipeline pipeline(w.cabinet, settings);
        pipeline.analyse(r.html);
        std::atomic<bool> cancel{false};
        const SaveReport report = pipeline.run(cancel);
        state.PauseTiming();
        if (report.outcome != SaveOutcome::Saved || report.picturesAdded != static_cast<int>(r.fresh.size())
            || report.picturesKept != 0) {
            std::fprintf(stderr, "outcome %d, added %d of %zu, kept %d: %s\n", static_cast<int>(report.outcome),
                         report.picturesAdded, r.fresh.size(), report.picturesKept, report.error.c_str());
            state.SkipWithError("the save did not store every new picture");
            break;
        }
        w.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * int64_t(kPictureBytes));
}

void BM_SaveFromFiles(benchmark::State& state)
{
    BM_Save(state, false);
}
void BM_SaveFromWeb(benchmark::State& state)
{
    BM_Save(state, true);
}

// The same new rows written directly: escaped text made beforehand, prepared
// inserts and one body update in one transaction under the lock.
void BM_Reference(benchmark::State& state)
{
    World& w = world();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const World::Round r = w.prepare(n, false);
        std::vector<std::pair<std::string, std::string>> rows; // digest, escaped text
        for (const std::string& bytes : r.fresh)
            rows.emplace_back(md5Hex(bytes), encodeBlobText(bytes));
        const std::string body = "<p>&#x57FA;&#x51C6;&#x6587;&#x6863; benchmark text</p>";
        std::string link;
        for (const auto& row : rows)
            link += row.first + "|";
        state.ResumeTiming();
        {
            std::lock_guard guard(w.cabinet.lock());
            CppSQLite3DB& db = w.cabinet.db();
            Transaction t(db);
            int id = w.cabinet.nextImageId();
            for (const auto& row : rows)
                db.runStatement(
                    "insert into TImages (ImageId, NodeId, MD5, Data, FileType, Size) values (?, ?, ?, ?, ?, ?)",
                    {SqlValue(id++), SqlValue(kDocument), SqlValue::raw(row.first), SqlValue::raw(row.second),
                     SqlValue::raw(".png"), SqlValue(static_cast<int64_t>(kPictureBytes))});
            w.cabinet.updateContent(kDocument, body, link);
            t.commit();
        }
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * int64_t(kPictureBytes));
}

BENCHMARK(BM_Reference)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SaveFromFiles)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SaveFromWeb)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The machine may be shared: the best repetition of each is compared.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.run_name.str();
            const std::string base = name.substr(0, name.find("/repeats"));
            const double t = r.GetAdjustedRealTime();
            auto it = m_best.find(base);
            if (it == m_best.end() || t < it->second)
                m_best[base] = t;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nsave against the reference (best of 3, elapsed):\n");
        for (const char* n : {"1", "20", "200"}) {
            const auto ref = m_best.find(std::string("BM_Reference/") + n);
            if (ref == m_best.end() || ref->second <= 0)
                continue;
            for (const char* kind : {"BM_SaveFromFiles/", "BM_SaveFromWeb/"}) {
                const auto s = m_best.find(kind + std::string(n));
                if (s != m_best.end())
                    std::printf("  N=%-4s %-17s %8.2f ms  reference %8.2f ms  ratio %.2f\n", n, kind, s->second,
                                ref->second, s->second / ref->second);
            }
        }
    }

private:
    std::map<std::string, double> m_best;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
