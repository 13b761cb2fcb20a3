/*
 * Runs metadata, deduplication key and preview extraction on the three fixtures from four threads
 * at once, and checks that each result matches a single-threaded run. Each thread counts
 * mismatches in its own slot, so the threads share no counter.
 */
#include "content/EmailContent.h"
#include "content/ContentFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora {
namespace {

// The archive computes metadata and previews on several worker threads at once.
TEST(Concurrency, GivesTheSameResultsFromManyThreads)
{
    const std::vector<std::string> messages = {testing::contentFixture("multipart-report.eml"),
        testing::contentFixture("forwarded-message.eml"), testing::contentFixture("html-latin1.eml")};
    struct Result {
        EmailHeaderMetadata metadata;
        std::string key;
        std::string preview;
        bool operator==(const Result&) const = default;
    };
    auto compute = [](const std::string& raw) {
        return Result {EmailContent::metadata(raw, Date(1)), EmailContent::deduplicationKey(raw), EmailPreview::firstLine(raw)};
    };
    std::vector<Result> expected;
    for (const auto& raw : messages)
        expected.push_back(compute(raw));

    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 100; ++round) {
                // Offsetting by t puts different threads on different messages in the same round.
                size_t i = (t + static_cast<size_t>(round)) % messages.size();
                if (!(compute(messages[i]) == expected[i]))
                    ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace velmora
