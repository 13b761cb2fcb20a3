/*
 * Builds one fixed, seeded archive of a million messages the first time any benchmark needs it,
 * and then one ArchiveAnalysisIndex over that archive's shared message vector. The benchmarks time
 * four things on that data: building the index, the matching and breakdown rows recomputed on
 * every screen update, the rest of that update's figures, and the deduplication, statistics and
 * candidate work done straight on the messages. index() calls archive(), so the archive is always
 * built before the index. Both stay alive for the whole run and are reused by every benchmark.
 */
#include "analysis/AnalysisMarks.h"
#include "analysis/AnalysisPages.h"
#include "analysis/ArchiveAnalysis.h"
#include "analysis/ArchiveAnalysisIndex.h"
#include "analysis/ArchiveStatisticsFigures.h"
#include "analysis/DomainRanking.h"
#include "archive/ArchiveDeduplication.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace velmora::bench {
namespace {

// Two thirds of this count are distinct emails: 1,000,000 * 2 / 3 gives 666,666 in integer
// arithmetic.
constexpr size_t messageCount = 1'000'000;
constexpr int domainCount = 20'000;

// Writes the low eight bytes of number big-endian into bytes 8 to 15, so distinct numbers give
// distinct IDs. For example, 258 sets bytes[15] to 2 and bytes[14] to 1. Bytes 1 to 7 stay zero.
UUID numberedID(std::uint64_t number)
{
    UUID::Bytes bytes {};
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<size_t>(15 - i)] = static_cast<std::uint8_t>(number >> (8 * i));
    bytes[0] = 0x5A;
    return UUID(bytes);
}

// A million folder copies: two thirds distinct emails, one third further
// copies of them in other folders; senders from 20,000 domains with a few
// large senders (Zipf-like), dates over twenty years, 95% with a file size.
struct Archive {
    std::shared_ptr<const std::vector<ArchivedMessage>> messages;
    MessageSizes sizes;
};

const Archive& archive()
{
    // The lambda runs once, on the first call. The fixed seed 7 gives the same archive on every
    // run.
    static const Archive built = [] {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        auto messages = std::make_shared<std::vector<ArchivedMessage>>();
        messages->reserve(messageCount);
        Archive result;
        const size_t distinct = messageCount * 2 / 3;
        for (size_t n = 0; n < messageCount; ++n) {
            // Copies past the distinct range each pick one of the distinct emails uniformly, so
            // any email may get no further copies or several.
            const size_t email = n < distinct ? n : static_cast<size_t>(unit(random) * distinct);
            // Cubing a uniform value skews the domains towards 0. For example, u = 0.5 gives 0.125
            // * 20000 = domain 2500, so half of all messages fall in the lowest eighth of the
            // domains. The largest possible domain is 19,999.
            const int domain = static_cast<int>(std::pow(unit(random), 3) * domainCount);
            ArchivedMessage message;
            message.id = numberedID(n);
            message.subject = "Quarterly report number " + std::to_string(email);
            // The local part comes from the email number, but the domain is drawn once per copy,
            // so two copies of one email can name different domains.
            message.sender = "Person " + std::to_string(email % 5000) + " <person" + std::to_string(email % 5000)
                + "@mail.domain" + std::to_string(domain) + ".example.com>";
            // The dates spread uniformly over 6.3e8 seconds past 1.0e9, which is about twenty
            // years.
            message.date = Date(1.0e9 + unit(random) * 6.3e8);
            message.folder = n < distinct ? "INBOX" : "Archive/2019";
            message.preview = "Hello, please find the figures for this quarter attached below, with notes.";
            message.emlPath = "/archive/messages/INBOX/" + std::to_string(n) + ".eml";
            // Copies of one email share this key, while their ids, folders and emlPaths differ.
            message.deduplicationKey = "message-id:<" + std::to_string(email) + ".1714558830@mail.example.com>";
            // This draw leaves about 5% of the ids without a size entry. The other sizes run from
            // 2000 up to just under 50,002,000.
            if (unit(random) < 0.95)
                result.sizes.emplace(message.id, static_cast<std::int64_t>(2000 + unit(random) * 5e7));
            messages->push_back(std::move(message));
        }
        result.messages = std::move(messages);
        return result;
    }();
    return built;
}

const ArchiveAnalysisIndex& index()
{
    // Built once over the same shared message vector as the archive. Only buildIndex times a
    // construction.
    static const ArchiveAnalysisIndex built(archive().messages, archive().sizes, Calendar::inTimeZone("Europe/London"));
    return built;
}

void buildIndex(benchmark::State& state)
{
    const Archive& input = archive();
    const Calendar calendar = Calendar::inTimeZone("Europe/London");
    for (auto _ : state) {
        ArchiveAnalysisIndex built(input.messages, input.sizes, calendar);
        // Passing the entries' data pointer keeps the construction from being optimised away.
        benchmark::DoNotOptimize(built.entries().data());
    }
    // Set after the timed loop. It reads the cached index, which is built here if no other
    // benchmark has built it yet.
    state.counters["entries"] = static_cast<double>(index().entries().size());
}
BENCHMARK(buildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the screen recomputes on every update: matching, then the three breakdowns.
void matchingAndRows(benchmark::State& state, ArchiveAnalysisFilter filter)
{
    const ArchiveAnalysisIndex& built = index();
    const icu::Locale locale("en_GB");
    size_t matched = 0;
    for (auto _ : state) {
        // Only the last iteration's count survives; it is reported as the "matching" counter.
        const ArchiveAnalysisSelection matching = built.matching(filter, locale);
        matched = matching.size();
        for (ArchiveBreakdown breakdown : { ArchiveBreakdown::domain, ArchiveBreakdown::year, ArchiveBreakdown::size })
            benchmark::DoNotOptimize(ArchiveAnalysis::rows(matching, breakdown, ArchiveAnalysisRanking::storage));
    }
    state.counters["matching"] = static_cast<double>(matched);
}
BENCHMARK_CAPTURE(matchingAndRows, everything, ArchiveAnalysisFilter {})->Unit(benchmark::kMillisecond);
// The query is upper case while every generated domain name is lower case.
BENCHMARK_CAPTURE(matchingAndRows, domainQuery, ArchiveAnalysisFilter { .domainQuery = "DOMAIN12" })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchingAndRows, year, ArchiveAnalysisFilter { .year = 2010 })->Unit(benchmark::kMillisecond);

// The rest of one screen update on the unfiltered index: domain ranking,
// marks with a few thousand marked copies, the first largest-emails page.
void screenFigures(benchmark::State& state)
{
    const ArchiveAnalysisIndex& built = index();
    const ArchiveAnalysisSelection matching = built.all();
    std::unordered_set<UUID> marked;
    // Marks every 300th copy, which is 3,334 ids from 0 to 999,900. Those from 666,666 up are
    // further copies.
    for (size_t n = 0; n < messageCount; n += 300)
        marked.insert(numberedID(n));
    const icu::Locale locale("en_GB");
    for (auto _ : state) {
        benchmark::DoNotOptimize(domainRanking(matching, ArchiveAnalysisRanking::messages, locale));
        benchmark::DoNotOptimize(analysisMarks(matching, marked, {}));
        benchmark::DoNotOptimize(largestEmails(matching, 0));
    }
}
BENCHMARK(screenFigures)->Unit(benchmark::kMillisecond);

// computeArchiveAnalysis without the file system: uniques, statistics, candidates.
void statisticsAndCandidates(benchmark::State& state)
{
    const Archive& input = archive();
    // This cutoff lies inside the generated range of 1.0e9 to 1.63e9.
    const Date cutoff(1.3e9);
    const icu::Locale locale("en_GB");
    for (auto _ : state) {
        // Recomputed inside the loop, so the deduplication cost is part of every timed iteration.
        const auto unique = ArchiveDeduplication::uniqueMessages(*input.messages);
        benchmark::DoNotOptimize(archiveStatistics(*input.messages, unique, input.sizes));
        benchmark::DoNotOptimize(deleteCandidates(unique, {}, cutoff, locale));
    }
}
BENCHMARK(statisticsAndCandidates)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace velmora::bench

BENCHMARK_MAIN();
