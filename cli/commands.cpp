/*
 * Turns the argument words into the run of one command and an exit code. RunCli registers the
 * commands, adds the shared reach options to those that search, and lets CheckCommandWord see the
 * raw words first, since it answers some calls without the parser. What passes goes to CLI11; a
 * parse error is put into words by DescribeParseError, which uses Nearest and EditDistance to
 * suggest a name. After a successful parse a Session takes the reach arguments and is then handed
 * to the command's run function. Commands and their reach arguments are paired by array index.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "cli/commands.h"

#ifndef TORVIK_VERSION
#error "TORVIK_VERSION must be defined by the build"
#endif

namespace torvik::cli {
namespace {

// ERROR_PREFIX spells the same name on its own, so the two have to be changed together.
constexpr char PROGRAM[] = "torvik-cli";

// A raw string, so the backslashes in the Windows paths stand for themselves; a closing
// parenthesis directly followed by a double quote would end it early. The numbers quoted in it are
// plain text and do not follow the constants in the code.
constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli scan                        list the devices on the local networks
  torvik-cli scan --json                 the same as JSON (docs/json.md describes every field)
  torvik-cli info 0                      details of the first device listed
  torvik-cli info "office nas" --json    details of the device with this name, as JSON
  torvik-cli open web 0                  the device's web pages in the default browser
  torvik-cli scan --explain              the list, then what each slot did and why a device may be missing
  torvik-cli scan --target 10.0.9.0/24   also ask every address of 10.0.9.0/24 directly (unicast)
  torvik-cli scan --details --csv        every device with its details, one CSV line per disk
  torvik-cli devices                     the devices that searches found before (the device book)
  torvik-cli wake "Office NAS"           wake a remembered device by its name
  torvik-cli watch --json                a line for each device that appears, changes or goes
  torvik-cli metrics                     Prometheus metrics of every device, e.g. for a textfile collector
  torvik-cli help scan                   a command's options and examples (also: torvik-cli scan --help)

Unicast (--target, or "targets" in the configuration file) reaches devices on other subnets, VLANs or
behind a router, if they answer search requests sent to their own address: the protocol promises only
broadcasts, so this is opt-in. The configuration file ($TORVIK_CONFIG, else
$XDG_CONFIG_HOME/torvik/config.json; %APPDATA%\Torvik\config.json on Windows) may hold
{"targets": [...], "interfaces": [...], "remember": true}; options on the command line replace it,
--no-config ignores it.

Every search records the devices it found in the device book ($XDG_STATE_HOME/torvik/devices.json, else
~/.local/state/torvik/devices.json; %LOCALAPPDATA%\Torvik\devices.json on Windows), the 4,096 seen most
recently; "remember": false in the configuration file turns that off.

DEVICE is a list index (as scan shows it), a MAC address (colons or dashes, any case) or a device's
name (the exact name first, then any case). Every command but devices runs its own scan first, which
listens about one second (--wait S: S seconds); a device that does not answer a detail request is waited
for about 20 seconds.

Exit codes: 0 done (also when no device answered), 1 no such device or nothing to open, 2 usage,
3 network failure (also: no request could be sent), 4 the browser or file manager did not take the
URL, 5 info: the device left requests unanswered.)";

// The longest listening window --wait accepts, in seconds.
constexpr unsigned MAX_WAIT_S = 600;

// Puts the reach options on `command`, after its own. A command with a --wait of its own (wake: how long
// to wait for the device) keeps it, and its scans keep their own listening window.
void AddReachOptions(CLI::App* command, ReachArguments& arguments) {
    // One value per option given, or several joined by commas: a value never takes the next word, so that
    // "--target 10.0.9.5 0" leaves the 0 to the command.
    command
        ->add_option("--interface", arguments.interfaces,
                     "Probe this interface (name or IPv4 address) on slots 1-4 instead of the first "
                     "rows of the address table; repeatable or comma-separated, at most 4")
        ->type_name("IF")
        ->allow_extra_args(false)
        ->delimiter(',');
    command
        ->add_option("--target", arguments.targets,
                     "Also ask this address, or every address of this block (/20 to /32), by unicast; "
                     "for devices that answer requests sent to them; repeatable or comma-separated")
        ->type_name("T")
        ->allow_extra_args(false)
        ->delimiter(',');
    command->add_flag("--no-config", arguments.no_config, "Ignore the configuration file");
    // A second option of the same name would make CLI11 throw, so this has to run after the
    // command has added its own options. The no_throw lookup returns null for a missing option,
    // where get_option would throw.
    if (command->get_option_no_throw("--wait") == nullptr) {
        command
            ->add_option("--wait", arguments.wait_s,
                         "Listen S seconds for replies (1-600) instead of about one second, for devices "
                         "that answer late")
            ->type_name("S")
            ->check(CLI::Range(1u, MAX_WAIT_S));
    }
}

std::string Lowered(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) from `a` to `b`, case ignored.
std::size_t EditDistance(const std::string& a_text, const std::string& b_text) {
    const std::string a = Lowered(a_text);
    const std::string b = Lowered(b_text);
    // d[i][j] is the number of edits between the first i letters of a and the first j letters of
    // b. The extra row and column stand for the empty prefix, which is reached by i deletions or j
    // insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours that changed places count as one edit instead of two substitutions.
            // For "sacn" and "scan", at i = 3 and j = 3, the pair "ac" faces "ca", so the cell
            // becomes d[1][1] + 1 = 1 and the result is 1. The tests for i > 1 and j > 1 keep the
            // indexes minus two in range.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string WithoutDashes(const std::string& text) {
    // For an empty text or one of dashes alone the search gives npos, and substr would throw on
    // it; the minimum turns that into the text's size and so into an empty result.
    return text.substr(std::min(text.find_first_not_of('-'), text.size()));
}

// The candidate a mistyped `word` most likely meant: the one it starts (as "-v" starts --version), else,
// for a word of three letters or more, the nearest within a few edits; nothing when none is near.
std::optional<std::string> Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string bare = Lowered(WithoutDashes(word));
    std::vector<std::string> started;
    for (const std::string& candidate : candidates) {
        // An empty string is the start of every candidate, so a word of dashes alone must not
        // count here.
        if (!bare.empty() && Lowered(WithoutDashes(candidate)).starts_with(bare)) {
            started.push_back(candidate);
        }
    }
    // A start shared by several candidates decides nothing: "wa" fits both wake and watch, and
    // being shorter than three letters it then gets no suggestion at all.
    if (started.size() == 1) {
        return started.front();
    }
    std::optional<std::string> nearest;
    if (bare.size() < 3) {
        return nearest;
    }
    // Starts one above the largest distance accepted, because the comparison below is strict. Six
    // letters allow max(2, 6 / 3) = 2 edits, so best starts at 3; nine letters allow 3. The limit
    // comes from the word without dashes, but the distance counts them: "-tagret" is 2 away from
    // "--target", one dash and one swap. On a tie the earlier candidate stays.
    std::size_t best = std::max<std::size_t>(2, bare.size() / 3) + 1;
    for (const std::string& candidate : candidates) {
        if (const std::size_t distance = EditDistance(word, candidate); distance < best) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

// Empty when there is no suggestion, so callers can append the result unconditionally.
std::string DidYouMean(const std::optional<std::string>& nearest) {
    return nearest ? "; did you mean " + *nearest + "?" : "";
}

// The long and short names of `command`'s options, help included.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            // CLI11 keeps the names without dashes; they are put back so that a suggestion can be
            // printed as it has to be typed.
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

// A parse error as people read it, after ERROR_PREFIX and the command it concerns.
std::string DescribeParseError(const CLI::ParseError& error, const CLI::App& command) {
    // CLI11 throws ExtrasError for words it could not place. Only the words left over at this
    // command are described; if it has none, the parser's own message is used, as for the other
    // kinds of error.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::string text;
        for (const std::string& word : command.remaining()) {
            text += text.empty() ? "" : "; ";
            text += word.starts_with("-")
                        ? "unknown option " + word + DidYouMean(Nearest(word, OptionNames(command)))
                        : "unexpected argument '" + word + "'";
        }
        if (!text.empty()) {
            return text;
        }
    }
    return error.what();
}

// The conventions of the tools people know that the parser alone does not give: a bare call, help [CMD],
// an unknown command or option before it. The exit code when the run ends here.
std::optional<int> CheckCommandWord(const std::vector<std::string>& words, CLI::App& app,
                                    const std::vector<std::string>& commands, CliEnvironment& environment) {
    // The nearest name, or where the names are listed.
    const auto hint = [](const std::optional<std::string>& nearest) {
        return (nearest ? DidYouMean(nearest) : std::string("; ") + PROGRAM + " --help lists them") + "\n";
    };
    // A bare call prints the help as an error, on err with the usage code, while the help command
    // below prints it on out and succeeds.
    if (words.empty()) {
        environment.err << app.help();
        return EXIT_USAGE;
    }
    const auto command_word = std::find_if(words.begin(), words.end(), [](const std::string& word) {
        // The test for an empty word comes first because front() is undefined on an empty string.
        // An empty argument therefore counts as the command word and is refused as unknown below.
        return word.empty() || word.front() != '-';
    });
    // Before the command only the program's own options may come.
    for (auto word = words.begin(); word != command_word; ++word) {
        if (*word != "--help" && *word != "-h" && *word != "--version") {
            environment.err << ERROR_PREFIX << "unknown option " << *word
                            << hint(Nearest(*word, {"--help", "--version"}));
            return EXIT_USAGE;
        }
    }
    // Nothing but --help, -h or --version was given, which the parser answers itself.
    if (command_word == words.end()) {
        return std::nullopt;
    }
    if (*command_word == "help") {
        const auto named = std::next(command_word);
        if (named == words.end()) {
            environment.out << app.help();
            return EXIT_DONE;
        }
        // The name is looked up first because get_subcommand throws for an unknown one. Words
        // after the name are ignored.
        if (std::find(commands.begin(), commands.end(), *named) != commands.end()) {
            // Passing PROGRAM puts it before the command's name in the usage line.
            environment.out << app.get_subcommand(*named)->help(PROGRAM);
            return EXIT_DONE;
        }
        environment.err << ERROR_PREFIX << "unknown command '" << *named << "'"
                        << hint(Nearest(*named, commands));
        return EXIT_USAGE;
    }
    if (std::find(commands.begin(), commands.end(), *command_word) == commands.end()) {
        environment.err << ERROR_PREFIX << "unknown command '" << *command_word << "'"
                        << hint(Nearest(*command_word, commands));
        return EXIT_USAGE;
    }
    return std::nullopt;
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliEnvironment& environment) {
    CLI::App app{"Finds NAS devices on the local IPv4 networks, shows their details and opens them.",
                 PROGRAM};
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TORVIK_VERSION);
    app.require_subcommand(1);

    const Command commands[] = {AddScanCommand(app),    AddInfoCommand(app),    AddOpenCommand(app),
                                AddWakeCommand(app),    AddDevicesCommand(app), AddWatchCommand(app),
                                AddMetricsCommand(app), AddExporterCommand(app)};
    // The options write into these elements during the parse, so the array has to stay in place
    // until the command has run. An element whose command does not search stays unused.
    std::array<ReachArguments, std::size(commands)> reach;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        names.push_back(commands[i].parser->get_name());
        if (commands[i].searches) {
            AddReachOptions(commands[i].parser, reach[i]);
        }
    }
    // After the commands, which would copy it into their own help otherwise.
    app.footer(EXAMPLES);

    // With argc 0 the minimum makes the range empty; a fixed offset of 1 would start it past its
    // end.
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (const std::optional<int> ended = CheckCommandWord(words, app, names, environment)) {
        return *ended;
    }

    // The help and version requests are exceptions derived from ParseError, so their handlers must
    // come before the general one, which would report them as usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, environment.out, environment.err);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help, environment.out, environment.err);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, environment.out, environment.err);
    } catch (const CLI::ParseError& error) {
        // A command counts as parsed as soon as the parser has entered it, so this finds the one
        // in which the error arose. When there is none, the program itself is the context.
        const Command* command = std::find_if(std::begin(commands), std::end(commands),
                                              [](const Command& c) { return c.parser->parsed(); });
        const CLI::App& context = command != std::end(commands) ? *command->parser : app;
        const std::string name = command != std::end(commands) ? command->parser->get_name() + ": " : "";
        // An empty name means that command is the end pointer, so the test also guards the
        // dereference. For a mistyped --tagret after scan, the error names scan and the second
        // line points to 'torvik-cli scan --help'.
        const std::string help =
            std::string(PROGRAM) + (name.empty() ? "" : " " + command->parser->get_name());
        environment.err << ERROR_PREFIX << name << DescribeParseError(error, context) << "\n"
                        << "Run '" << help << " --help' for the usage.\n";
        return EXIT_USAGE;
    }

    for (std::size_t i = 0; i < std::size(commands); ++i) {
        if (commands[i].parser->parsed()) {
            Session session(environment);
            if (commands[i].searches) {
                // The reach is set before the run; any code other than EXIT_DONE ends the program
                // here and the command does not start.
                if (const int usage = session.UseReach(reach[i]); usage != EXIT_DONE) {
                    return usage;
                }
            }
            return commands[i].run(session);
        }
    }
    // require_subcommand(1) already makes a parse without a command fail above, so this return
    // only closes the function.
    return EXIT_USAGE;
}

}  // namespace torvik::cli
