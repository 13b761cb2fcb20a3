/*
 * Builds the velmora argument parser from every command group, then runs the one command the
 * arguments name. Each adder registers subcommands whose callbacks write into the shared exitCode
 * while parse runs, so the value returned is whatever the chosen command set. Before parsing, a
 * lone reference flag prints the manual page or a completion script, and a first word that names
 * no command is reported with a near suggestion. An interrupt seen after parsing replaces the
 * command's code with 130.
 */
#include "cli/CommandLine.h"

#include "cli/ArchiveCommands.h"
#include "cli/CommandReference.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

namespace {

// Edits between two words (insertions, deletions, substitutions).
std::size_t editDistance(const std::string& a, const std::string& b)
{
    // Keeps one row of the usual table: row[j] is the distance from the current prefix of a to the
    // first j letters of b, and diagonal holds the previous row's row[j-1]. For "stauts" against
    // "status" the two swapped letters cost two substitutions, giving 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The first word that is not an option must name a command; otherwise it is
// named as unknown, with the closest command when one is near.
std::optional<std::string> unknownCommand(const CLI::App& app, int argc, char** argv)
{
    // Only the first word that does not start with a dash is checked; the words after it belong to
    // the command and are left to the parser.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with("-"))
            continue;
        std::string closest;
        std::size_t distance = 4; // farther than three edits is no suggestion
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == word)
                return std::nullopt;
            // The strict comparison keeps the first of equally near commands, and only a distance
            // of three or less replaces the empty suggestion.
            if (std::size_t d = editDistance(word, command->get_name()); d < distance) {
                distance = d;
                closest = command->get_name();
            }
        }
        return "Unknown command " + word + (closest.empty() ? "" : "; did you mean " + closest + "?");
    }
    return std::nullopt;
}

} // namespace

int runCommandLine(CommandContext& context, int argc, char** argv)
{
    CLI::App app {"Velmora: a local-first mail archiver", "velmora"};
    app.require_subcommand(1);
    // Global options are taken anywhere: `velmora status --json`.
    app.fallthrough();
    app.add_flag("--json", context.json, "Print data as JSON; a failure prints {\"error\": {\"code\", \"message\"}}");
    app.set_version_flag("--version", VELMORA_VERSION);
    app.footer(exitStatusText);
    int exitCode = success;
    for (CommandAdder add : {addAccountCommands, addPasswordCommand, addConnectionCommands, addSyncCommand,
             addStatusCommands, addMessageCommands, addPruneCommands, addSnapshotCommands, addMaintenanceCommands,
             addTransferCommands, addAnalysisCommand, addGmailPruneCommand, addScheduleCommand, addRestoreCommand,
             addVerifyCommand})
        add(app, context, exitCode);

    // What the package installs, written from these definitions.
    if (argc == 2) {
        const std::string reference = argv[1];
        if (reference == "--manual-page" || reference == "--bash-completion" || reference == "--zsh-completion") {
            context.out << (reference == "--manual-page"       ? manualPage(app, VELMORA_VERSION)
                    : reference == "--bash-completion" ? bashCompletion(app)
                                                       : zshCompletion(app));
            return success;
        }
    }
    // This runs before parse, so the --json flag is not yet bound to context.json and is looked
    // for by hand to choose the failure's format.
    if (auto unknown = unknownCommand(app, argc, argv)) {
        context.json
            = std::any_of(argv + 1, argv + argc, [](const char* word) { return std::string(word) == "--json"; });
        return context.fail(*unknown, badUsage);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version requests carry exit code 0 and print normally even with --json; any
        // other parse error becomes a JSON error when --json was given.
        if (error.get_exit_code() != 0 && context.json)
            exitCode = context.fail(error.what(), badUsage);
        else
            // --help and --version exit with 0
            exitCode = app.exit(error, context.out, context.err) == 0 ? success : badUsage;
    }
    // An interrupt takes precedence over the command's own exit code.
    if (context.interrupted())
        return 130;
    return exitCode;
}

} // namespace velmora::cli
