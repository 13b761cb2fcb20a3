/*
 * Adds `schedule enable|disable|status` to manage a systemd user timer that runs the sync hourly.
 * enable writes a service unit that names this binary, plus the timer unit, into the user's unit
 * folder, then reloads systemd and starts the timer. disable stops and disables the timer, and
 * status reads systemctl's state and properties. Every subcommand runs through guarded, which
 * turns any exception, such as a failed systemctl call, into a failure line.
 */
#include "app/ErrorText.h"
#include "cli/CommandContext.h"
#include "cli/ScheduleUnits.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/RunProgram.h"

#include <filesystem>
#include <memory>

namespace velmora::cli {

namespace {

constexpr const char* timerName = "velmora-sync.timer";
constexpr const char* serviceName = "velmora-sync.service";

// systemd's own folder for a user's units.
platform::Path userUnitFolder()
{
    return platform::configFolder() / "systemd" / "user";
}

std::string serviceUnit(const std::string& binary)
{
    std::string unit = syncServiceTemplate;
    const std::string placeholder = "@VELMORA_BINARY@";
    // Only the first occurrence of the placeholder is replaced.
    unit.replace(unit.find(placeholder), placeholder.size(), binary);
    return unit;
}

// The units for the binary that runs now, so the timer starts this very
// program wherever it was installed or built.
void writeUnits()
{
    const platform::Path folder = userUnitFolder();
    std::filesystem::create_directories(folder);
    // /proc/self/exe links to the running executable, so the service runs this binary by its
    // resolved path.
    const auto binary = std::filesystem::read_symlink("/proc/self/exe").string();
    platform::atomicWrite(folder / serviceName, serviceUnit(binary));
    platform::atomicWrite(folder / timerName, syncTimerUnit);
}

// systemctl --user with these arguments; its output, or a failure that says
// what systemd answered.
std::string systemctl(const std::vector<std::string>& arguments, bool mustSucceed = true)
{
    std::vector<std::string> all {"--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    platform::ProgramResult result;
    try {
        result = platform::runProgramCapturing("systemctl", all);
    } catch (const PlatformError& error) {
        throw std::runtime_error("systemctl could not be started: " + error.description());
    }
    // Trailing newlines are stripped so that the output compares as a plain word: "enabled\n"
    // becomes "enabled" for status.
    while (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    // With mustSucceed false, a nonzero status still returns the output. systemctl is-enabled
    // exits nonzero for a unit that is not enabled, and status only reads the text.
    if (mustSucceed && result.status != 0)
        throw std::runtime_error("systemctl --user " + arguments.front() + " failed: "
            + (result.output.empty() ? "exit status " + std::to_string(result.status) : result.output));
    return result.output;
}

// "Key=value" lines of systemctl show, one property.
std::string property(const std::string& shown, const std::string& key)
{
    const std::string prefix = key + "=";
    std::size_t start = 0;
    // Lines are scanned in order and the first match wins; a missing key gives an empty string.
    // For example, "LastTriggerUSec=n/a" yields "n/a".
    while (start < shown.size()) {
        std::size_t end = shown.find('\n', start);
        if (end == std::string::npos)
            end = shown.size();
        const std::string line = shown.substr(start, end - start);
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
        start = end + 1;
    }
    return {};
}

int enable(CommandContext& context)
{
    writeUnits();
    // The reload comes before enable so that systemd reads the unit files just written.
    systemctl({"daemon-reload"});
    // --now both enables the timer and starts it at once.
    systemctl({"enable", "--now", timerName});
    const std::string text = "Hourly sync of every account enabled (" + std::string(timerName)
        + "); its runs are in the journal: journalctl --user -u " + serviceName;
    context.print({{"status", text}, {"units", userUnitFolder().string()}}, text);
    return success;
}

int disable(CommandContext& context)
{
    systemctl({"disable", "--now", timerName});
    const std::string text = "Hourly sync disabled";
    context.print({{"status", text}}, text);
    return success;
}

int status(CommandContext& context)
{
    // None of these calls must succeed, so status still reports something when the units were
    // never written.
    const std::string enabled = systemctl({"is-enabled", timerName}, false);
    const std::string timer = systemctl({"show", timerName, "-p", "NextElapseUSecRealtime", "-p", "LastTriggerUSec"}, false);
    const std::string service = systemctl({"show", serviceName, "-p", "Result"}, false);
    // Only the exact word "enabled" counts; "disabled" and an error text both read as not enabled.
    const bool on = enabled == "enabled";
    std::string text = on ? "Hourly sync enabled" : "Hourly sync not enabled";
    const std::string next = property(timer, "NextElapseUSecRealtime");
    const std::string last = property(timer, "LastTriggerUSec");
    const std::string result = property(service, "Result");
    if (on && !next.empty())
        text += "\nNext run: " + next;
    // systemd shows "n/a" for a timer that has never fired, so that value is treated like an empty
    // one.
    if (!last.empty() && last != "n/a")
        text += "\nLast run: " + last + (result.empty() ? "" : " (" + result + ")");
    context.print({{"enabled", on}, {"nextRun", next}, {"lastRun", last}, {"lastResult", result}}, text);
    return success;
}

} // namespace

void addScheduleCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto* schedule = parent.add_subcommand("schedule", "Sync every account hourly in the background (systemd user timer)");
    schedule->require_subcommand(1);
    // guarded wraps a plain function in a callback that stores its exit code or, on any exception,
    // the code returned by the failure line.
    auto guarded = [&context, &exitCode](int (*run)(CommandContext&)) {
        return [&context, &exitCode, run] {
            try {
                exitCode = run(context);
            } catch (...) {
                exitCode = context.fail(errorDescription(std::current_exception()));
            }
        };
    };
    schedule->add_subcommand("enable", "Write the units and start the hourly timer")->callback(guarded(enable));
    schedule->add_subcommand("disable", "Stop the hourly timer")->callback(guarded(disable));
    schedule->add_subcommand("status", "Whether the timer runs, and its next and last run")->callback(guarded(status));
}

} // namespace velmora::cli
