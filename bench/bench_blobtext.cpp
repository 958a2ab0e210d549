// Throughput of the escaped blob text codec and of MD5, next to memcpy of the
// same buffer measured in the same run. Each benchmark reports bytes/second;
// the ratios are printed at the end. Encode and Decode write into buffers
// kept between iterations and touched once before the timing starts (warm);
// the FirstTouch variants take fresh memory each time, as a single large
// picture does, so the difference is the cost of faulting that memory in
// (on a virtual machine a fault of fresh memory costs more than encoding
// the page). Warm output that is first touched inside the timed loop would
// charge that cost to the first of only a few iterations at 64 MiB. DecodePieces is the streaming decoder the server
// uses for pictures, a 256 KiB piece at a time.

#include "core/store/CppSQLite3BlobText.h"
#include "core/text/Digest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace morvia;

namespace {

std::string makeBuffer(size_t n, bool random)
{
    std::string s(n, '\0');
    if (random) {
        std::mt19937_64 rng(42);
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t v = rng();
            std::memcpy(&s[i], &v, 8);
        }
    }
    return s;
}

const std::string& buffer(int64_t n, bool random)
{
    static std::map<std::pair<int64_t, bool>, std::string> cache;
    auto& s = cache[{n, random}];
    if (s.empty() && n > 0)
        s = makeBuffer(static_cast<size_t>(n), random);
    return s;
}

void BM_Memcpy(benchmark::State& state)
{
    const std::string& in = buffer(state.range(0), state.range(1));
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Encode(benchmark::State& state)
{
    const std::string& in = buffer(state.range(0), state.range(1));
    CppSQLite3BlobText b;
    b.setRaw(in.data(), static_cast<int64_t>(in.size())); // the buffer, touched before timing
    for (auto _ : state) {
        // Taking the bytes in is part of storing a picture.
        b.setRaw(in.data(), static_cast<int64_t>(in.size()));
        benchmark::DoNotOptimize(b.text());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Decode(benchmark::State& state)
{
    const std::string& in = buffer(state.range(0), state.range(1));
    const std::string text = encodeBlobText(in);
    std::string out;
    decodeBlobText(text, out); // the output, touched before timing
    for (auto _ : state) {
        bool ok = decodeBlobText(text, out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_EncodeFirstTouch(benchmark::State& state)
{
    const std::string& in = buffer(state.range(0), state.range(1));
    for (auto _ : state) {
        CppSQLite3BlobText b;
        b.setRaw(in.data(), static_cast<int64_t>(in.size()));
        benchmark::DoNotOptimize(b.text());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_DecodeFirstTouch(benchmark::State& state)
{
    const std::string& in = buffer(state.range(0), state.range(1));
    const std::string text = encodeBlobText(in);
    for (auto _ : state) {
        std::string out;
        bool ok = decodeBlobText(text, out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_DecodePieces(benchmark::State& state)
{
    const std::string& in = buffer(state.range(0), state.range(1));
    const std::string text = encodeBlobText(in);
    constexpr size_t kPiece = 256 * 1024;
    std::string out(kPiece, '\0');
    for (auto _ : state) {
        BlobTextDecodeState s;
        for (size_t at = 0; at < text.size(); at += kPiece) {
            const size_t n = std::min(kPiece, text.size() - at);
            const int64_t got = decodeBlobTextPiece(s, reinterpret_cast<const unsigned char*>(text.data() + at), n,
                                                    reinterpret_cast<unsigned char*>(out.data()));
            benchmark::DoNotOptimize(got);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Md5(benchmark::State& state)
{
    const std::string& in = buffer(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(md5Hex(in));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {int64_t(1) << 20, int64_t(64) << 20})
        for (int random : {1, 0})
            b->Args({n, random});
    b->ArgNames({"bytes", "random"});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Memcpy)->Apply(sizes);
BENCHMARK(BM_Encode)->Apply(sizes);
BENCHMARK(BM_Decode)->Apply(sizes);
BENCHMARK(BM_EncodeFirstTouch)->Apply(sizes);
BENCHMARK(BM_DecodeFirstTouch)->Apply(sizes);
BENCHMARK(BM_DecodePieces)->Apply(sizes);
BENCHMARK(BM_Md5)->Apply(sizes);

// Collects bytes/second per benchmark so the ratios to memcpy can be printed.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                m_rates[r.benchmark_name()] = it->second;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-42s %12s %10s\n", "benchmark", "MB/s", "÷ memcpy");
        for (const auto& [name, rate] : m_rates) {
            if (name.rfind("BM_Memcpy", 0) == 0)
                continue;
            std::string ref = "BM_Memcpy" + name.substr(name.find('/'));
            auto it = m_rates.find(ref);
            double ratio = it != m_rates.end() && it->second > 0 ? rate / it->second : 0;
            std::printf("%-42s %12.0f %10.3f\n", name.c_str(), rate / 1e6, ratio);
        }
    }

private:
    std::map<std::string, double> m_rates;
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
