/*
 * Writes once, on first use, an archive of 15,000 generated messages in 30 folders with every
 * message upserted into the store's index. It then times the store's snapshot and the system tar
 * over the same root. Each timed iteration removes its output with timing paused, so every
 * iteration starts from the same tree.
 */
#include "BenchmarkArchive.h"

#include "archive/ArchiveLocale.h"
#include "archive/LocalArchiveStore.h"
#include "platform/RunProgram.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

namespace velmora::bench {
namespace {

// About 300 MB: 15,000 messages of 20 KB in 30 folders, all indexed.
constexpr std::int64_t archiveMessages = 15'000;
constexpr size_t messageSize = 20 * 1024;

// Members are initialised in declaration order: folder first, then root from its path, then store
// on root. Reordering them would build root or store from a folder that does not exist yet.
struct GeneratedArchive {
    ScratchFolder folder;
    platform::Path root = folder.path() / "root";
    LocalArchiveStore store {root};

    GeneratedArchive()
    {
        useUTF8CharacterType();
        for (std::int64_t uid = 1; uid <= archiveMessages; ++uid) {
            // The folder is chosen by uid % 30: uid 30 goes to Folder 0 and uid 29 to Folder 29.
            std::string name = "Folder " + std::to_string(uid % 30);
            platform::Path directory = store.folderURL(name);
            // Called for every message, including folders that already exist.
            platform::createFolder(directory);
            platform::Path file = directory / (std::to_string(uid) + ".eml");
            // Plain writes: syncing 15,000 files would only slow the set-up.
            std::ofstream(file, std::ios::binary) << mailBytes(uid, messageSize);
            // Each upsert records the path just written, so the index matches the files on disk.
            store.database()->upsert(indexRecord(name, uid), uid, file.string());
        }
    }
};

GeneratedArchive& generatedArchive()
{
    // Built on the first benchmark that needs it, then shared by all of them for the rest of the
    // run.
    static const auto archive = std::make_unique<GeneratedArchive>();
    return *archive;
}

void removeSnapshots(const platform::Path& root)
{
    std::error_code ignored;
    // Errors are ignored, so removing an absent snapshots folder is harmless.
    std::filesystem::remove_all(root / "snapshots", ignored);
}

void BM_CreateSnapshot(benchmark::State& state)
{
    GeneratedArchive& archive = generatedArchive();
    for (auto _ : state) {
        benchmark::DoNotOptimize(archive.store.createSnapshot());
        // Removal is untimed, so only createSnapshot counts and the next iteration starts with no
        // snapshots.
        state.PauseTiming();
        removeSnapshots(archive.root);
        state.ResumeTiming();
    }
    // The byte count uses the nominal message size; mailBytes can write slightly more per message.
    state.SetBytesProcessed(state.iterations() * archiveMessages * static_cast<std::int64_t>(messageSize));
}
BENCHMARK(BM_CreateSnapshot)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The system tar on the same tree: compression alone, and compression plus the
// listing that reads it back (the work a snapshot does besides staging).
void runTar(benchmark::State& state, bool verify)
{
    GeneratedArchive& archive = generatedArchive();
    // The output lies in the scratch folder but outside root, so tar never packs its own output.
    std::string output = (archive.folder.path() / "tar-bench.tar.gz").string();
    for (auto _ : state) {
        // -C root with "." packs the whole root tree, the index included.
        if (platform::runProgram("/usr/bin/tar", {"-czf", output, "-C", archive.root.string(), "."}) != 0)
            state.SkipWithError("tar -czf failed");
        if (verify && platform::runProgram("/usr/bin/tar", {"-tzf", output}) != 0)
            state.SkipWithError("tar -tzf failed");
        state.PauseTiming();
        // Removed untimed, so every compression writes a new file.
        std::filesystem::remove(output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * archiveMessages * static_cast<std::int64_t>(messageSize));
}

void BM_SystemTarCompress(benchmark::State& state)
{
    runTar(state, false);
}
BENCHMARK(BM_SystemTarCompress)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SystemTarCompressAndList(benchmark::State& state)
{
    runTar(state, true);
}
BENCHMARK(BM_SystemTarCompressAndList)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
} // namespace velmora::bench

BENCHMARK_MAIN();
