/*
 * Adds the `analysis` subcommand, which prints a report of the archive: counts, sender domains,
 * years, size bands, the largest emails and suggested delete candidates. runAnalysis checks the
 * size band, gathers the data through readAnalysisData, and sets filters, ranking and page on an
 * AnalysisModel. It takes the model's figures once and hands them to addStatistics, addOverview
 * and addPages. These fill a Report's JSON value and text side by side, and context.print writes
 * one of the two.
 */
#include "cli/ArchiveCommands.h"

#include "analysis/ArchiveStatisticsFigures.h"
#include "analysis/FileSizeFormat.h"
#include "app/AnalysisModel.h"
#include "cli/TextColumns.h"

#include <array>
#include <sstream>
#include <memory>

namespace velmora::cli {

namespace {

// The parsed options. page is counted from 1, as typed, and rankBy holds "messages" or "storage".
struct AnalysisOptions {
    std::optional<int> year;
    std::optional<std::string> domain;
    std::string domainSearch;
    std::optional<std::string> sizeBand;
    std::string rankBy = "messages";
    std::size_t page = 1;
};

// Option names of the size bands, in display order.
constexpr std::array<const char*, allArchiveSizeBands.size()> sizeBandNames {"under50MB", "from50MBTo100MB",
    "from100MBTo500MB", "from500MBTo1GB", "from1GBTo2GB", "from2GBTo4GB", "over4GB", "unknown"};

// Accepts either the option name or the band's display text. The two arrays are index-aligned, so
// sizeBandNames[i] names allArchiveSizeBands[i].
std::optional<ArchiveSizeBand> parseSizeBand(const std::string& text)
{
    for (std::size_t i = 0; i < allArchiveSizeBands.size(); ++i)
        if (text == sizeBandNames[i] || text == displayText(allArchiveSizeBands[i]))
            return allArchiveSizeBands[i];
    return std::nullopt;
}

// One object per row, with its label, email count and bytes.
nlohmann::json rowsJSON(std::span<const ArchiveBreakdownRow> rows)
{
    auto array = nlohmann::json::array();
    for (const auto& row : rows)
        array.push_back({{"label", row.label}, {"count", row.count}, {"bytes", row.bytes}});
    return array;
}

// A titled block that shows each row as label, "N emails" and a formatted size in aligned columns,
// or "none" when there are no rows.
std::string rowsText(const std::string& title, std::span<const ArchiveBreakdownRow> rows)
{
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : rows)
        cells.push_back({row.label, std::to_string(row.count) + " emails", formatFileSize(row.bytes)});
    return "\n" + title + "\n" + (rows.empty() ? "  none\n" : alignedColumns(cells, "  "));
}

// bytes is null in the JSON when the entry's size is unknown, and copies counts the entry's copy
// ids.
nlohmann::json emailJSON(const ArchiveAnalysisEntry& entry, const ArchivedMessage& message)
{
    const auto bytes = entry.bytes();
    return {{"id", entry.id.text()}, {"date", entry.date.iso8601()}, {"sender", message.sender},
        {"subject", message.subject}, {"folder", message.folder},
        {"bytes", bytes ? nlohmann::json(*bytes) : nlohmann::json(nullptr)}, {"copies", entry.copyIDs().size()}};
}

// The columns, in order: id, date, size (or "size unavailable"), sender, subject.
std::vector<std::string> emailCells(const ArchiveAnalysisEntry& entry, const ArchivedMessage& message)
{
    const auto bytes = entry.bytes();
    return {entry.id.text(), entry.date.iso8601(), bytes ? formatFileSize(*bytes) : "size unavailable", message.sender,
        message.subject};
}

// The window's page is counted from 0, so page 0 of 3 reads "(page 1 of 3)".
std::string pageTitle(const std::string& title, const PageWindow& window)
{
    return "\n" + title + " (page " + std::to_string(window.page + 1) + " of " + std::to_string(window.pageCount)
        + ")\n";
}

// The same report in both forms, so print can choose one.
struct Report {
    nlohmann::json value;
    std::string text;
};

// What the report is made of: the analysis screen's model with its index and
// candidates, and the archive's figures.
struct AnalysisData {
    AnalysisModel analysis;
    ArchiveStatistics statistics;
    std::int64_t diskBytes = 0;
    ArchiveReviewState review;
};

// From the archive's index: no file is read and nothing is written. An
// archive without an index is loaded by the controller.
void readAnalysisData(CommandContext& context, const Calendar& calendar, AnalysisData& data)
{
    // The controller is made without loading the archive, so this path reads only the store.
    auto& model = context.model(false, nullptr, /*loadArchive=*/false);
    const LocalArchiveStore& store = model.archiveStore();
    // statistics() is empty when the store has none; in that case the controller's load below is
    // used instead.
    if (auto statistics = store.statistics()) {
        data.statistics = *statistics;
        // The expected row count comes from the stored count of unique messages.
        auto index = readAnalysisIndex(store, calendar, Date::now(), icu::Locale::getDefault(),
            static_cast<std::size_t>(statistics->uniqueMessages));
        // With an index, the review state and disk usage also come from the stores, and the
        // function returns.
        if (index) {
            data.review = model.reviewStore().load();
            data.diskBytes = store.diskUsage();
            data.analysis.setIndex(std::move(*index));
            return;
        }
    }
    // model_ already exists from the call above, so this returns the same controller; model()'s
    // arguments count only on the first call.
    auto& loaded = context.model();
    // Waits until the controller's analysis is current, then builds the index from its loaded
    // messages and their sizes.
    context.runUntil([&] { return loaded.isAnalysisCurrent(); });
    data.analysis.setIndex(ArchiveAnalysisIndex(loaded.messages->value, **loaded.messageSizes, calendar));
    data.statistics = *loaded.archiveStatistics;
    data.diskBytes = *loaded.archiveDiskSize;
    data.review = *loaded.reviewState;
}

void addStatistics(Report& report, const AnalysisData& data)
{
    const auto& stats = data.statistics;
    // The counts and disk usage go under "statistics"; the text lists them one per line.
    report.value["statistics"] = {{"uniqueMessages", stats.uniqueMessages}, {"attachments", stats.attachments},
        {"diskBytes", data.diskBytes}};
    report.text += "Archive statistics\n  Unique messages: " + std::to_string(stats.uniqueMessages)
        + "\n  Messages with attachments: " + std::to_string(stats.attachments)
        + "\n  Archive on disk: " + formatFileSize(data.diskBytes) + "\n";
}

void addOverview(Report& report, const AnalysisModel::Figures& figures, ArchiveAnalysisRanking ranking)
{
    const auto& domains = figures.domains;
    const auto& cards = figures.cards;
    const auto& insight = figures.insight;
    const auto& years = figures.years;
    const auto& bands = figures.sizeBands;
    // Absent texts become JSON null rather than missing keys.
    auto optionalText = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    report.value["summary"] = {{"matchingEmails", cards.matchingEmails}, {"matchingDetail", cards.matchingDetail},
        {"emailStorage", cards.emailStorage}, {"senderDomains", cards.senderDomains}, {"insight", optionalText(insight)}};
    report.value["domains"] = rowsJSON(domains.shownRows());
    report.value["otherDomains"] = optionalText(domains.otherLine);
    // The JSON gives the count of unknown domains, while the text shows unknownDomainLink instead.
    report.value["unknownDomains"] = domains.unknownDomainCount;
    report.value["years"] = rowsJSON(years);
    report.value["sizeBands"] = rowsJSON(bands);

    report.text += "\nMatching emails: " + std::to_string(cards.matchingEmails) + " " + cards.matchingDetail
        + "\nEmail storage: " + cards.emailStorage + "\nSender domains: " + std::to_string(cards.senderDomains) + "\n";
    if (insight)
        report.text += *insight + "\n";
    // The title names the ranking in use: by messages or by storage.
    report.text += rowsText("Top 20 sender domains (" + std::string(displayText(ranking)) + ")", domains.shownRows());
    // Adds extra lines for the domains not shown and for the unknown ones, each only when present.
    for (const auto& line : {domains.otherLine, domains.unknownDomainLink})
        if (line)
            report.text += "  " + *line + "\n";
    report.text += rowsText("Years", years) + rowsText("Storage by email size", bands);
}

void addPages(Report& report, const AnalysisModel::Figures& figures)
{
    const auto& largest = figures.largest;
    auto largestList = nlohmann::json::array();
    // Each list is paged by its own window. The JSON gives the page counted from 1, the page
    // count, the total and this page's entries.
    report.text += pageTitle("Largest emails in this selection", largest.window);
    std::vector<std::vector<std::string>> largestCells;
    for (const auto* entry : largest.entries) {
        largestList.push_back(emailJSON(*entry, figures.shownMessage(*entry)));
        largestCells.push_back(emailCells(*entry, figures.shownMessage(*entry)));
    }
    report.text += alignedColumns(largestCells, "  ");
    report.value["largest"] = {{"page", largest.window.page + 1}, {"pageCount", largest.window.pageCount},
        {"total", largest.total}, {"emails", largestList}};

    const auto& candidates = figures.candidates;
    auto candidateList = nlohmann::json::array();
    report.text += pageTitle("Suggested delete candidates", candidates.window);
    std::vector<std::vector<std::string>> candidateCells;
    for (const auto& item : candidates.items) {
        auto value = emailJSON(*item.entry, figures.shownMessage(*item.entry));
        // Each candidate carries its reasons as a JSON array.
        value["reasons"] = item.reasons;
        candidateList.push_back(value);
        candidateCells.push_back(emailCells(*item.entry, figures.shownMessage(*item.entry)));
    }
    // Each email's line, aligned with the others, then its reasons below it.
    std::istringstream lines(alignedColumns(candidateCells, "  "));
    std::string line;
    for (const auto& item : candidates.items) {
        // The aligned text is read back one line per candidate, in the order the cells were
        // pushed. Each line is followed by its reasons, joined with ", ", on an indented line.
        std::getline(lines, line);
        std::string reasons;
        for (const auto& reason : item.reasons)
            reasons += (reasons.empty() ? "" : ", ") + reason;
        report.text += line + "\n      " + reasons + "\n";
    }
    report.value["candidates"] = {{"page", candidates.window.page + 1}, {"pageCount", candidates.window.pageCount},
        {"total", candidates.total}, {"emails", candidateList}};
}

int runAnalysis(CommandContext& context, const AnalysisOptions& options)
{
    std::optional<ArchiveSizeBand> band;
    // The band is parsed only when given, and an unknown name fails with badUsage before any data
    // is read.
    if (options.sizeBand && !(band = parseSizeBand(*options.sizeBand)))
        return context.fail("Unknown size band " + *options.sizeBand, badUsage);
    AnalysisData data;
    readAnalysisData(context, Calendar::current(), data);
    data.analysis.setFilters({options.year, options.domain, options.domainSearch, band});
    // --rank-by's check allows only messages and storage, so anything other than "storage" ranks
    // by messages.
    data.analysis.setRanking(
        options.rankBy == "storage" ? ArchiveAnalysisRanking::storage : ArchiveAnalysisRanking::messages);
    // Both lists show the same page, counted from 0 here. --page's PositiveNumber check keeps page
    // - 1 from wrapping below 0 in size_t.
    data.analysis.setPages(options.page - 1, options.page - 1);
    const auto figures = data.analysis.figures(data.review);

    Report report;
    // The text starts with a heading; the JSON has none.
    report.text = "Understand your email archive\n\n";
    addStatistics(report, data);
    addOverview(report, figures, data.analysis.ranking());
    addPages(report, figures);
    context.print(report.value, report.text);
    return success;
}

} // namespace

void addAnalysisCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    // The options live in a shared_ptr that the callback keeps, because the callback runs after
    // this function returns.
    auto options = std::make_shared<AnalysisOptions>();
    auto* analysis = parent.add_subcommand("analysis",
        "Statistics, top sender domains, years, size bands, largest emails and delete candidates");
    analysis->add_option("--year", options->year, "Only emails of this year");
    analysis->add_option("--domain", options->domain, "Only emails from this sender domain");
    analysis->add_option("--domain-search", options->domainSearch, "Only sender domains containing this text");
    std::string bands;
    // The help for --size-band lists the accepted option names, separated by commas.
    for (const char* name : sizeBandNames)
        bands += std::string(bands.empty() ? "" : ", ") + name;
    analysis->add_option("--size-band", options->sizeBand, "Only emails in this size band: " + bands);
    analysis->add_option("--rank-by", options->rankBy, "Rank sender domains by messages or storage")
        ->check(CLI::IsMember({"messages", "storage"}));
    analysis->add_option("--page", options->page, "Page of the largest emails and of the candidates")
        ->check(CLI::PositiveNumber);
    analysis->callback([&context, &exitCode, options] { exitCode = runAnalysis(context, *options); });
}

} // namespace velmora::cli
