/*
 * Ties a command to the one controller outcome it started. The constructor records the sequence of
 * the latest outcome, and published accepts only a later outcome for the same operation. wait runs
 * the context's loop until such an outcome appears, and failure and fail turn it into a failure
 * line and exit code.
 */
#include "cli/OutcomeWait.h"

#include <unistd.h>

namespace velmora::cli {

OutcomeWait::OutcomeWait(CommandContext& context, const AppModel& model, Operation operation)
    : context_(context)
    , model_(model)
    , operation_(operation)
    , since_(model.lastOutcome->has_value() ? (*model.lastOutcome)->sequence : 0)
{
}

const OperationOutcome* OutcomeWait::published() const
{
    const auto& outcome = *model_.lastOutcome;
    if (!outcome || outcome->sequence <= since_ || outcome->operation != operation_)
        return nullptr;
    return &*outcome;
}

const OperationOutcome* OutcomeWait::wait()
{
    context_.runUntil([&] { return published() != nullptr; });
    return published();
}

std::optional<ExitCode> OutcomeWait::failure(const OperationOutcome* outcome) const
{
    // Null means the loop stopped before the outcome came, so the model's last activity line is
    // reported instead.
    if (!outcome)
        return context_.fail(*model_.lastActivity);
    if (!outcome->succeeded())
        return fail(*outcome);
    return std::nullopt;
}

bool OutcomeWait::isTerminal() const
{
    return ::isatty(STDERR_FILENO) != 0;
}

void OutcomeWait::showProgress(const std::string& line) const
{
    context_.err << "\r\033[K" << line << std::flush;
}

ExitCode OutcomeWait::fail(const OperationOutcome& outcome) const
{
    return context_.fail(outcome.text, outcome.authenticationRejected ? authenticationFailure : ExitCode::failure);
}

} // namespace velmora::cli
