#pragma once

#include "cli/CommandContext.h"

// The commands that look after the archive: pruning, snapshots, maintenance,
// packages and the move, and the analysis report.
namespace velmora::cli {

void addPruneCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addSnapshotCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addMaintenanceCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addTransferCommands(CLI::App& parent, CommandContext& context, int& exitCode);
void addAnalysisCommand(CLI::App& parent, CommandContext& context, int& exitCode);

} // namespace velmora::cli
