/*
 * Times what the archive parses from each message, and attachment collection, over the realistic
 * mix, reporting throughput in bytes. It also registers one single-iteration benchmark per hostile
 * shape at 10 MiB, so each shape's cost shows separately.
 */
#include "BenchmarkMessages.h"
#include "content/EmailContent.h"

#include <benchmark/benchmark.h>

#include <numeric>

namespace velmora::bench {
namespace {

const std::vector<std::string>& messages()
{
    // Generated once, before the first timed loop, and shared by both mix benchmarks.
    static const std::vector<std::string> mix = realisticMessages();
    return mix;
}

int64_t totalBytes(const std::vector<std::string>& mix)
{
    return std::accumulate(mix.begin(), mix.end(), int64_t {0},
        [](int64_t sum, const std::string& message) { return sum + static_cast<int64_t>(message.size()); });
}

// What the archive computes for every message it saves.
void indexFields(benchmark::State& state)
{
    const auto& mix = messages();
    for (auto _ : state) {
        for (const auto& raw : mix) {
            benchmark::DoNotOptimize(EmailContent::metadata(raw, Date()));
            benchmark::DoNotOptimize(EmailContent::deduplicationKey(raw));
            benchmark::DoNotOptimize(EmailPreview::firstLine(raw));
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(mix));
}
BENCHMARK(indexFields)->Unit(benchmark::kMillisecond);

void collectAttachments(benchmark::State& state)
{
    const auto& mix = messages();
    for (auto _ : state) {
        for (const auto& raw : mix)
            benchmark::DoNotOptimize(EmailContent::collectAttachments(raw));
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(mix));
}
BENCHMARK(collectAttachments)->Unit(benchmark::kMillisecond);

// Every operation on one hostile 10 MB shape; each must stay well under a second.
void hostileShape(benchmark::State& state, size_t index)
{
    // The 10 MiB shapes are built once, on the first hostile benchmark, and kept for all the
    // others.
    static const auto shapes = hostileMessages(10 << 20);
    const auto& raw = shapes[index].bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EmailContent::metadata(raw, Date()));
        benchmark::DoNotOptimize(EmailContent::deduplicationKey(raw));
        benchmark::DoNotOptimize(EmailPreview::firstLine(raw));
        benchmark::DoNotOptimize(EmailContent::collectAttachments(raw));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size()));
}

// Runs during static initialisation, before main registers nothing further. The 64-byte call
// supplies only the names and the count. The indices line up with the 10 MiB list because both
// come from the same fixed sequence.
[[maybe_unused]] const bool hostileRegistered = [] {
    const auto shapes = hostileMessages(64);
    for (size_t i = 0; i < shapes.size(); ++i) {
        // A single iteration per shape, since each runs on 10 MiB of hostile input.
        benchmark::RegisterBenchmark(("hostile/" + shapes[i].name).c_str(), hostileShape, i)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

} // namespace
} // namespace velmora::bench

BENCHMARK_MAIN();
