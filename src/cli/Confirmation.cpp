/*
 * Asks for a yes before a destructive command, and turns any answer but yes into that command's
 * failure exit and message.
 */
#include "cli/Confirmation.h"
#include "cli/TerminalText.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

namespace velmora::cli {

Confirmation confirm(CommandContext& context, bool yes, const std::string& question, const std::string& explanation)
{
    if (yes)
        return Confirmation::confirmed;
    // Without a terminal on stdin nothing is printed; the caller reports that --yes is needed.
    if (!::isatty(STDIN_FILENO))
        return Confirmation::refused;
    context.err << terminalSafe(question + "\n" + explanation) << "\nContinue? [y/N] " << std::flush;
    std::string answer;
    // End of input counts as declining.
    if (!std::getline(std::cin, answer))
        return Confirmation::declined;
    std::transform(answer.begin(), answer.end(), answer.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes" ? Confirmation::confirmed : Confirmation::declined;
}

int confirmationExit(CommandContext& context, Confirmation answer, const std::string& command)
{
    if (answer == Confirmation::refused)
        return context.fail(command + " changes the archive: confirm on a terminal or pass --yes", badUsage);
    // Any other unconfirmed answer is a declined one, reported as an ordinary failure rather than
    // bad usage.
    return context.fail("Cancelled; nothing was changed", failure);
}

} // namespace velmora::cli
