/*
 * Turns zorctl's argument vector into a Command, using two tables. One table gives each command
 * its number of positional words, the options it accepts and an optional function that stores
 * those words. The other maps each option name to a function that checks its value and stores it.
 * parse_command_line first looks anywhere for a help or version flag, then finds the first word's
 * shape. It passes the remaining arguments to take_options, which applies options and collects the
 * other words, then checks the word count and finally calls the shape's word function. Each
 * refusal returns false with the message in `error`.
 */
#include "tools/zorctl/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace zorctl {

namespace {

// The whole text must parse: "1.5" succeeds, but "1.5ul" fails because from_chars stops before
// "ul". Empty text also fails, and "inf" or "nan" parse but are then refused by isfinite.
bool to_number(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

// Same whole-text rule as to_number; a value beyond long long makes from_chars report
// result_out_of_range, so it fails rather than wrapping.
bool to_integer(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end;
}

// Each takes an option's value into the command; empty when taken, else the error.
std::string take_volume(Command& command, const std::string& value) {
    double number = 0;
    // Zero is accepted and negatives are refused, so "--volume 0" passes while "--volume -1" does
    // not.
    if (!to_number(value, number) || number < 0)
        return "--volume wants a volume in microlitres, not " + value;
    command.run.volume = number;
    return {};
}

std::string take_start_mode(Command& command, const std::string& value) {
    long long integer = 0;
    // The range check makes the narrowing cast below exact; "-5" is accepted, "3000000000" is
    // refused.
    if (!to_integer(value, integer) || integer < INT32_MIN || integer > INT32_MAX)
        return "--start-mode wants a whole number, not " + value;
    command.run.start_mode = static_cast<std::int32_t>(integer);
    return {};
}

std::string take_timeout(Command& command, const std::string& value) {
    double number = 0;
    // One option serves both the run and reload commands, so the value goes into both option sets
    // and each command reads only its own.
    if (!to_number(value, number) || number <= 0) return "--timeout wants seconds above 0, not " + value;
    command.run.timeout_s = number;
    command.wait.timeout_s = number;
    return {};
}

std::string take_poll_ms(Command& command, const std::string& value) {
    long long integer = 0;
    // "0" is refused, as is anything above one minute.
    if (!to_integer(value, integer) || integer < 1 || integer > 60000)
        return "--poll-ms wants milliseconds from 1 to 60000, not " + value;
    command.run.poll_ms = static_cast<unsigned>(integer);
    command.wait.poll_ms = static_cast<unsigned>(integer);
    return {};
}

std::string take_syringe(Command& command, const std::string& value) {
    command.syringe = value;
    // Presence is tracked separately because an empty syringe name is valid, so an empty `syringe`
    // cannot tell "given as ''" from "not given".
    command.syringe_given = true;
    return {};
}

std::string take_method(Command& command, const std::string& value) {
    command.method_file = value;
    return {};
}

std::string take_macros(Command& command, const std::string& value) {
    command.macro_folder = value;
    return {};
}

struct Option {
    std::string_view name;
    std::string (*take)(Command& command, const std::string& value);
};
// find_option consults this table only after the command's shape has listed the name, so an option
// known here can still be refused for a command.
constexpr Option options[] = {
    {.name = "--volume", .take = &take_volume},   {.name = "--start-mode", .take = &take_start_mode},
    {.name = "--timeout", .take = &take_timeout}, {.name = "--poll-ms", .take = &take_poll_ms},
    {.name = "--syringe", .take = &take_syringe}, {.name = "--method", .take = &take_method},
    {.name = "--macros", .take = &take_macros},
};

// Each takes a command's words (as many as its row says) into the command; empty when taken,
// else the error.
std::string take_document_and_vial(Command& command, const std::vector<std::string>& words) {
    // parse_command_line calls this only after checking that `words` holds exactly the shape's
    // positional count (2 here), so both indexes are in range.
    command.run.document = words[0];
    command.run.vial = words[1];
    return {};
}

std::string take_vial(Command& command, const std::vector<std::string>& words) {
    command.vial = words[0];
    return {};
}

// These checks run here rather than as options are read because take_options has already applied
// every option on the line, so "--syringe" may stand before or after OUT.
std::string take_document_output(Command& command, const std::vector<std::string>& words) {
    command.output = words[0];
    if (!command.syringe_given)
        return "make-document needs --syringe NAME (an empty name is allowed: --syringe '')";
    if (command.method_file.empty()) return "make-document needs --method FILE";
    return {};
}

struct Shape {
    std::string_view name;
    std::size_t positional;                 // how many words after the command
    std::vector<std::string_view> options;  // the options it takes
    std::string (*take_words)(Command& command, const std::vector<std::string>& words) = nullptr;
};
// "version" has no row: it is reachable only through usage_asked, so "zorctl version" is an
// unknown command.
const Shape shapes[] = {
    {.name = "status", .positional = 0, .options = {}},
    {.name = "initialize", .positional = 0, .options = {}},
    {.name = "prepare",
     .positional = 2,
     .options = {"--volume", "--start-mode"},
     .take_words = &take_document_and_vial},
    {.name = "start", .positional = 0, .options = {}},
    {.name = "stop", .positional = 0, .options = {}},
    {.name = "barcode", .positional = 1, .options = {}, .take_words = &take_vial},
    {.name = "syringe", .positional = 0, .options = {}},
    {.name = "reset", .positional = 0, .options = {}},
    {.name = "reload", .positional = 0, .options = {"--timeout"}},
    {.name = "run",
     .positional = 2,
     .options = {"--volume", "--start-mode", "--timeout", "--poll-ms"},
     .take_words = &take_document_and_vial},
    {.name = "make-document",
     .positional = 1,
     .options = {"--syringe", "--method", "--macros"},
     .take_words = &take_document_output},
    {.name = "help", .positional = 0, .options = {}},
};

// Linear search over the table; nullptr for a name with no row, which the caller reports as an
// unknown command.
const Shape* find_shape(const std::string& name) {
    for (const Shape& shape : shapes) {
        if (shape.name == name) return &shape;
    }
    return nullptr;
}

const Option* find_option(const Shape& shape, const std::string& name) {
    // An option not in this command's list yields nullptr even when the options table knows it,
    // e.g. "--timeout" for "prepare".
    if (std::find(shape.options.begin(), shape.options.end(), name) == shape.options.end()) return nullptr;
    for (const Option& option : options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// "--help" (or "--version") anywhere asks for the usage, whatever else the line holds; the
// command it names, or empty.
std::string usage_asked(const std::vector<std::string>& args) {
    // Every argument is scanned, option values included, and the first match wins: "--version
    // --help" asks for the version, and "prepare d v --syringe --help" asks for help.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h" || a == "--version") return a == "--version" ? "version" : "help";
    }
    return {};
}

// Takes the options after the command into it and collects the other words; false with the
// reason in `error` for an option the command does not take or one without its value.
bool take_options(const std::vector<std::string>& args, const Shape& shape, Command& command,
                  std::vector<std::string>& words, std::string& error) {
    // Index 0 is the command word, already taken by the caller.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Words not starting with "--", and a bare "--", are positional; "-h" never gets here, and
        // "-5" becomes a positional word.
        if (a.rfind("--", 0) != 0 || a.size() == 2) {
            words.push_back(a);
            continue;
        }
        std::string name = a, value;
        const auto eq = a.find('=');
        // "--volume=2" splits into "--volume" and "2"; "--volume=" yields an empty value, which
        // the volume check refuses but "--syringe=" accepts.
        if (eq != std::string::npos) name = a.substr(0, eq);
        // The option is named before its value is looked for: a misspelt one is not "missing a value".
        const Option* option = find_option(shape, name);
        if (option == nullptr) {
            error = command.name + " takes no option " + name;
            return false;
        }
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is consumed as the value whatever it looks like, so "--syringe
            // --method" sets the syringe name to "--method".
            value = args[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        if (std::string problem = option->take(command, value); !problem.empty()) {
            error = problem;
            return false;
        }
    }
    return true;
}

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, Command& command, std::string& error) {
    // Reset first so that fields from an earlier parse into the same Command do not carry over.
    command = Command{};
    if (args.empty()) {
        error = "no command given";
        return false;
    }
    command.name = usage_asked(args);
    // Help and version are answered before the command word is checked, so they succeed even on an
    // otherwise bad line.
    if (!command.name.empty()) return true;
    command.name = args[0];
    // A lone "-" is not treated as an option here; it falls through to the unknown-command error
    // below.
    if (command.name.size() > 1 && command.name[0] == '-') {
        error = "unknown option " + command.name + " (the command comes first)";
        return false;
    }
    const Shape* shape = find_shape(command.name);
    if (shape == nullptr) {
        error = "unknown command " + command.name;
        return false;
    }
    std::vector<std::string> words;
    if (!take_options(args, *shape, command, words, error)) return false;
    // The count is checked only after all options are taken, so "barcode" with no vial reports
    // "barcode takes 1 argument, not 0".
    if (words.size() != shape->positional) {
        error = command.name + " takes " + std::to_string(shape->positional) + " argument" +
                (shape->positional == 1 ? "" : "s") + ", not " + std::to_string(words.size());
        return false;
    }
    // Rows without a word function take no positional words, so nothing is left to store.
    if (shape->take_words == nullptr) return true;
    std::string problem = shape->take_words(command, words);
    if (problem.empty()) return true;
    error = problem;
    return false;
}

std::string usage_hint() {
    return "usage: zorctl COMMAND [ARGUMENTS] (zorctl --help lists the commands)\n";
}

std::string usage_text() {
    return "usage: zorctl COMMAND [ARGUMENTS]\n"
           "a run client of Zorrun on the session bus (com.hox.Zorrun)\n"
           "\n"
           "  status                        the status code and text, and whether a run is active\n"
           "  initialize                    Initialize: idle status, port open\n"
           "  prepare DOCUMENT VIAL [--volume UL] [--start-mode N]\n"
           "                                PrepareForRun of a method document for a vial (Tray2:5)\n"
           "  start                         StartRun\n"
           "  stop                          StopRun\n"
           "  barcode VIAL                  ReadBarCode\n"
           "  syringe                       GetSyringe: the mounted syringe\n"
           "  reset                         Reset\n"
           "  reload [--timeout S]          ReloadConfiguration, waiting until the upload is over\n"
           "  run DOCUMENT VIAL [--volume UL] [--start-mode N] [--timeout S] [--poll-ms MS]\n"
           "                                a whole run: Initialize, PrepareForRun, StartRun when the\n"
           "                                method waits for its start, until the method has ended;\n"
           "                                prints every status change\n"
           "  make-document OUT --syringe NAME --method FILE [--macros DIR]\n"
           "                                writes a method document (storage \"Zor\", stream \"Data\")\n"
           "                                from a method text, with the sections of the macros it\n"
           "                                calls from the library folder DIR\n"
           "\n"
           "  help, --help                  this text\n"
           "  --version                     the version of zorctl\n"
           "\n"
           "Zorrun checks the injection volume only when the method draws it, atoms into the\n"
           "run: a host checks it before the run with the plug-in's ProvideInjectionVolumeLimits\n"
           "(zorhost limits VOLUME does).\n"
           "Ctrl-C during run stops the run on the instrument (StopRun) before zorctl exits.\n"
           "defaults: --volume 1, --start-mode 0, --timeout 300 (run) or 60 (reload), --poll-ms 50\n"
           "exit codes: 0 done, 1 Zorrun refused or the run failed, 2 bad command line, 3 time-out,\n"
           "            4 Zorrun could not be reached or did not answer, 130 interrupted\n";
}

}  // namespace zorctl
