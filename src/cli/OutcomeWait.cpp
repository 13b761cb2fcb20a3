#include "cli/OutcomeWait.h"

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

ExitCode OutcomeWait::fail(const OperationOutcome& outcome) const
{
    return context_.fail(outcome.text, outcome.authenticationRejected ? authenticationFailure : failure);
}

} // namespace velmora::cli
