#pragma once

#include "cli/CommandContext.h"

namespace velmora::cli {

// Waits for the outcome of one controller operation: made before the
// operation is started, it knows which outcomes are older than the command.
class OutcomeWait {
public:
    OutcomeWait(CommandContext& context, const AppModel& model, Operation operation);

    // The operation's outcome once the controller has published it; null before.
    const OperationOutcome* published() const;
    // Runs the loop until the outcome is published or the user interrupts;
    // null when it did not come.
    const OperationOutcome* wait();
    // The failure line and exit code of an outcome that did not succeed.
    ExitCode fail(const OperationOutcome& outcome) const;

private:
    CommandContext& context_;
    const AppModel& model_;
    Operation operation_;
    std::uint64_t since_;
};

} // namespace velmora::cli
