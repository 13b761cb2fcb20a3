#pragma once

#include "cli/CommandContext.h"

#include <optional>
#include <string>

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
    // Waits as wait() does while a terminal shows the progress line that
    // `line` makes of each value (none: no line), cleared at the end.
    template <typename Value, typename Line>
    const OperationOutcome* waitShowing(Observable<Value>& progress, Line line)
    {
        const bool terminal = isTerminal();
        const auto observer = progress.observe([&](const Value& value) {
            if (auto text = line(value); terminal && text)
                showProgress(*text);
        });
        const OperationOutcome* outcome = wait();
        progress.stopObserving(observer);
        if (terminal)
            showProgress({});
        return outcome;
    }
    // The failure line and exit code of an outcome that did not succeed.
    ExitCode fail(const OperationOutcome& outcome) const;
    // For an outcome that did not come (the activity line says why) or did
    // not succeed: its failure line and exit code; none for a success.
    std::optional<ExitCode> failure(const OperationOutcome* outcome) const;

private:
    bool isTerminal() const;
    void showProgress(const std::string& line) const;

    CommandContext& context_;
    const AppModel& model_;
    Operation operation_;
    std::uint64_t since_;
};

} // namespace velmora::cli
