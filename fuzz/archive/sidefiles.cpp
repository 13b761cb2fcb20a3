// The JSON side files a user, another version or an imported package may have
// written: the settings file, folders.json, the old message list, review.json
// and a package's manifest.json, each read through the function that reads it
// in use. The first byte picks the file; the rest is its content.
#include "archive/ArchivePackageManifest.h"
#include "archive/ArchiveReviewStore.h"
#include "archive/LocalArchiveStore.h"
#include "model/ArchivedMessage.h"
#include "model/JSONDecoding.h"
#include "model/SettingsDomain.h"
#include "model/SettingsStore.h"
#include "model/Text.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace velmora;

namespace {

const platform::Path& folder()
{
    static const platform::Path path = [] {
        platform::Path made = std::filesystem::temp_directory_path() / ("velmora-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

platform::Path written(const std::string& name, std::string_view text)
{
    platform::Path file = folder() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
    return file;
}

void readSettings(std::string_view text)
{
    SettingsStore store(std::make_shared<JSONFileSettingsDomain>(written("settings.json", text)), nullptr);
    for (const MailAccount& account : store.loadAccounts({}))
        if (!text::isValidUTF8(account.emailAddress))
            std::abort();
    store.load(SettingsStore::sourceKey, {});
    store.loadArchiveLocation("/fallback");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        readSettings(text);
        break;
    case 1:
        written("folders.json", text);
        LocalArchiveStore(folder()).loadFolders();
        break;
    case 2:
        // archive.json, the message list of a store without its index, item by
        // item as the store reads it.
        try {
            auto list = jsonio::parse(std::string(text));
            if (list.is_array())
                for (const auto& item : list)
                    archivedMessageFromJSON(item, DateEncoding::secondsSince2001);
        } catch (const Error&) {
        }
        break;
    case 3:
        ArchiveReviewStore(written("review.json", text)).load();
        break;
    default:
        readPackageManifest(written("manifest.json", text));
        break;
    }
    return 0;
}
