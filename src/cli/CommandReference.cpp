/*
 * Writes the troff manual page and the bash and zsh completion scripts by walking the parser's
 * subcommands and options, so the output follows whatever the command adders registered.
 * shownOptions decides which options appear, and describeCommand and wordsAfter both build on it.
 * The two completion writers share commandCases, which walks the commands two levels deep and asks
 * a CompletionSyntax for each shell's spelling of every case.
 */
#include "cli/CommandReference.h"

#include "cli/ExitCode.h"

#include <functional>

namespace velmora::cli {

namespace {

// Text as troff prints it literally: backslashes and leading dots escaped.
std::string roff(const std::string& text)
{
    std::string escaped;
    // Dashes become \- so troff prints them as minus signs, as option names need.
    for (char c : text) {
        if (c == '\\')
            escaped += "\\e";
        else if (c == '-')
            escaped += "\\-";
        else
            escaped += c;
    }
    // A line starting with a dot or an apostrophe would be read as a troff request; \& in front
    // makes it plain text.
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\''))
        escaped = "\\&" + escaped;
    return escaped;
}

// The options a command documents (every one has --help too).
std::vector<const CLI::Option*> shownOptions(const CLI::App& command)
{
    return command.get_options([](const CLI::Option* option) {
        // Options whose group is empty are hidden in CLI11, and --help is described once at the
        // top of the page, so both are left out.
        return !option->get_group().empty() && option->get_name() != "--help";
    });
}

std::vector<const CLI::App*> commands(const CLI::App& app)
{
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// "--folder", "ids"; a positional by its name.
std::string optionName(const CLI::Option& option)
{
    // Positionals are shown by their name; other options by the names the parser lists for them.
    return option.get_positional() ? option.get_name(true) : option.get_name(false, true);
}

void describeCommand(std::string& page, const CLI::App& command, const std::string& prefix)
{
    const std::string name = prefix + command.get_name();
    std::string usage;
    // Positionals go on the command's heading line in italics; the indented list below still
    // repeats them with their descriptions.
    for (const CLI::Option* option : shownOptions(command))
        if (option->get_positional())
            usage += " \\fI" + roff(option->get_name(true)) + "\\fR";
    page += ".TP\n.B " + roff(name) + usage + "\n" + roff(command.get_description()) + "\n";
    const auto options = shownOptions(command);
    if (!options.empty()) {
        page += ".RS\n";
        for (const CLI::Option* option : options)
            page += ".TP\n.B " + roff(optionName(*option)) + "\n" + roff(option->get_description()) + "\n";
        page += ".RE\n";
    }
    // Subcommands follow their parent, headed by its full name and theirs, such as "parent child".
    for (const CLI::App* sub : commands(command))
        describeCommand(page, *sub, name + " ");
}

// Every word a command line may continue with after the command: its
// subcommands and options.
std::string wordsAfter(const CLI::App& command)
{
    std::string words;
    for (const CLI::App* sub : commands(command))
        words += sub->get_name() + " ";
    for (const CLI::Option* option : shownOptions(command))
        if (!option->get_positional())
            for (const std::string& name : option->get_lnames())
                words += "--" + name + " ";
    // --json ends every list because the global flag falls through to any command; positionals are
    // skipped since they take values, not fixed words.
    return words + "--json";
}

} // namespace

std::string manualPage(const CLI::App& app, const std::string& version)
{
    std::string page = ".TH VELMORA 1 \"\" \"Velmora " + version + "\" \"User Commands\"\n"
        ".SH NAME\nvelmora \\- a local\\-first mail archiver\n"
        ".SH SYNOPSIS\n.B velmora\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fB\\-\\-json\\fR]\n"
        ".br\n.B velmora \\-\\-version\n"
        ".SH DESCRIPTION\nVelmora keeps every folder of an IMAP mailbox as .eml files in a folder tree that "
        "mirrors the mailbox, with a full\\-text index beside it, for reading, searching and pruning offline. "
        "The desktop application is \\fBvelmora\\-gui\\fR.\n"
        ".SH OPTIONS\nThese are taken anywhere on the line.\n";
    for (const CLI::Option* option : shownOptions(app))
        page += ".TP\n.B " + roff(optionName(*option)) + "\n" + roff(option->get_description()) + "\n";
    // --help is written by hand because shownOptions drops it.
    page += ".TP\n.B \\-\\-help\nDescribes velmora, or the command it follows, and its options.\n"
            ".SH COMMANDS\n";
    for (const CLI::App* command : commands(app))
        describeCommand(page, *command, "");
    page += ".SH EXIT STATUS\n" + roff(exitStatusText) + "\n"
        ".SH FILES\n.TP\n.I ~/.config/velmora/settings.json\nAccounts and settings; passwords are kept in the "
        "desktop keyring only.\n.TP\n.I ~/.local/share/velmora/accounts/<account id>/\nAn account's archive: "
        "archive.sqlite, messages/, snapshots/.\n"
        ".SH SEE ALSO\n\\fBvelmora\\-gui\\fR, the desktop application.\n";
    return page;
}

namespace {

// How a shell's completion function spells its cases: a command without
// subcommands, and one with them (its own words, then each subcommand's).
struct CompletionSyntax {
    // leaf gets the words of a command without subcommands; nestedOpen and nestedClose get the
    // parent's own words to begin and end the inner case (bash uses them as its fallback); nested
    // gets one subcommand's name and words.
    std::function<std::string(const std::string& words)> leaf;
    std::function<std::string(const std::string& words)> nestedOpen;
    std::function<std::string(const std::string& sub, const std::string& words)> nested;
    std::function<std::string(const std::string& words)> nestedClose;
};

std::string commandCases(const CLI::App& app, const CompletionSyntax& syntax)
{
    std::string cases;
    for (const CLI::App* command : commands(app)) {
        cases += "    " + command->get_name() + ")\n";
        // Only two levels get cases: a sub-subcommand is offered as a word of its parent but has
        // no case of its own.
        const auto subs = commands(*command);
        if (subs.empty()) {
            cases += syntax.leaf(wordsAfter(*command));
            continue;
        }
        cases += syntax.nestedOpen(wordsAfter(*command));
        for (const CLI::App* sub : subs)
            cases += syntax.nested(sub->get_name(), wordsAfter(*sub));
        cases += syntax.nestedClose(wordsAfter(*command));
    }
    return cases;
}

} // namespace

std::string bashCompletion(const CLI::App& app)
{
    // COMP_WORDS[1] is the command and COMP_WORDS[2] its subcommand; while the second word is
    // still being typed it matches no subcommand, so the "*)" case offers the command's own words.
    const CompletionSyntax bash {
        [](const std::string& words) { return "      words=\"" + words + "\" ;;\n"; },
        [](const std::string&) { return std::string("      case \"${COMP_WORDS[2]}\" in\n"); },
        [](const std::string& sub, const std::string& words) {
            return "        " + sub + ") words=\"" + words + "\" ;;\n";
        },
        [](const std::string& words) { return "        *) words=\"" + words + "\" ;;\n      esac ;;\n"; },
    };
    // first serves both a line whose command is unknown and the first position itself, where a
    // partly typed command could otherwise match a case; only the top level takes --version and
    // --help.
    const std::string first = wordsAfter(app) + " --version --help";
    // When no listed word matches what is typed, the script falls back to file names, which covers
    // arguments such as import-eml's files and save-attachments' folder.
    return "# bash completion for velmora\n_velmora() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} words\n"
           "  case \"${COMP_WORDS[1]}\" in\n"
        + commandCases(app, bash) + "    *) words=\"" + first + "\" ;;\n  esac\n"
        + "  [ \"$COMP_CWORD\" -eq 1 ] && words=\"" + first + "\"\n"
          "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
          "  # Paths for the arguments that name files and folders.\n"
          "  [ ${#COMPREPLY[@]} -eq 0 ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n"
          "  return 0\n}\ncomplete -F _velmora velmora\n";
}

std::string zshCompletion(const CLI::App& app)
{
    // CURRENT counts the program word as 1, so 2 is the command and 3 the first word after it;
    // later positions pick their words by the subcommand in $words[3], and leaf commands also
    // offer files.
    const CompletionSyntax zsh {
        [](const std::string& words) { return "      compadd -- " + words + "; _files ;;\n"; },
        [](const std::string& words) {
            return "      if (( CURRENT == 3 )); then compadd -- " + words + "\n      else case $words[3] in\n";
        },
        [](const std::string& sub, const std::string& words) {
            return "        " + sub + ") compadd -- " + words + " ;;\n";
        },
        [](const std::string&) { return std::string("      esac; fi ;;\n"); },
    };
    // The trailing call runs the function when zsh loads the file as the body of the #compdef
    // completion.
    return "#compdef velmora\n# zsh completion for velmora\n_velmora() {\n"
           "  if (( CURRENT == 2 )); then\n    compadd -- "
        + wordsAfter(app) + " --version --help\n    return\n  fi\n  case $words[2] in\n" + commandCases(app, zsh)
        + "  esac\n}\n_velmora \"$@\"\n";
}

} // namespace velmora::cli
