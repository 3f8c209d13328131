/*
 * Turns zorsim's command-line words into an Options value, stopping at the first word it cannot
 * use and returning that problem as text. parse_options walks the words once. A name in the flags
 * table sets a field and takes no value. --tell takes a path and every word after it. A name in
 * the valued table takes the following word and hands it to that row's taker, which checks and
 * stores it or returns a message. The takers share small parsers for rates, counts, NAME=VALUE
 * pairs and TRAY:POS vials; repeatable options append to lists in the instrument settings, while
 * the others overwrite, so the last one given wins.
 */
#include "tools/zorsim/options.h"

#include <cstdlib>

#include "tools/zorsim/text_rules.h"

namespace zorsim {
namespace {

// Accepts only text that strtod consumes entirely and whose value lies in 0..1: "0.25" gives 0.25,
// "0.25x" stops at 'x' and is refused, and "1.5" is out of range. rate is written even when the
// answer is false.
bool parse_rate(const std::string& text, double& rate) {
    char* end = nullptr;
    rate = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == 0 && rate >= 0 && rate <= 1;
}

// A count is integer text with no minus sign and at most 9 characters, so the largest, 999999999,
// fits both long and the int the millisecond takers cast it to. value is left untouched when the
// text is refused.
bool parse_count(const std::string& text, long& value) {
    if (!is_integer_text(text) || text[0] == '-' || text.size() > 9) return false;
    value = std::atol(text.c_str());
    return true;
}

// Splits at the first separator, so the right part may hold further separators: "A=B=C" gives "A"
// and "B=C". With an empty left part both outputs are still assigned and false is returned; with
// no separator neither output is touched.
bool split_pair(const std::string& text, char separator, std::string& left, std::string& right) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    left = text.substr(0, at);
    right = text.substr(at + 1);
    return !left.empty();
}

// TRAY:POS
bool parse_vial(const std::string& text, std::string& tray, int& position) {
    std::string pos;
    long value = 0;
    // Example: "R2:14" gives tray "R2" and position 14, while "R2:0", "R2:" and "R2" are all
    // refused. The tray never contains ':' because the split is at the first one.
    if (!split_pair(text, ':', tray, pos) || !parse_count(pos, value) || value < 1) return false;
    position = static_cast<int>(value);
    return true;
}

// An option that takes a value: the words usage() lists.
bool known_option(const std::string& name) {
    // Each usage line names its option after two spaces and before a space, so "--link" matches "
    // --link FILE". A name that ends its line, such as "--help", is not found here, which only
    // matters for words that reach this point.
    return usage().find("  " + name + " ") != std::string::npos;
}

// The options that take no value.
struct Flag {
    std::string_view name;
    void (*set)(Options& o);
};
// Searched before the valued table, so these names never take the next word. Each setter is a
// lambda without captures, which converts to the plain function pointer the row holds.
constexpr Flag flags[] = {
    {.name = "--help", .set = [](Options& o) { o.help = true; }},
    {.name = "-h", .set = [](Options& o) { o.help = true; }},
    {.name = "--version", .set = [](Options& o) { o.version = true; }},
    {.name = "--pace", .set = [](Options& o) { o.pace = true; }},
    {.name = "--strict-baud", .set = [](Options& o) { o.strict_baud = true; }},
    {.name = "--xoff-during-atom", .set = [](Options& o) { o.xoff_during_atom = true; }},
    {.name = "--late-any", .set = [](Options& o) { o.faults.late_any = true; }},
    {.name = "--manual-sync", .set = [](Options& o) { o.instrument.manual_sync = true; }},
    {.name = "--no-validate", .set = [](Options& o) { o.instrument.validate = false; }},
    {.name = "--verbose", .set = [](Options& o) { o.verbose = true; }},
};

// Each takes the option's value (and its name, for the message); empty when taken, else the error.
using TakeValue = std::string (*)(Options& o, const std::string& name, const std::string& v);

// The member-pointer template argument picks the field, so one body serves every path option of
// the valued table; any text, including an empty word, is stored as given.
template <std::string Options::*field>
std::string take_text(Options& o, const std::string&, const std::string& v) {
    o.*field = v;
    return {};
}

// Writes into o.faults only after parse_rate accepts the text, so a refused value leaves the
// earlier rate in place. The message names the option as typed, e.g. "--drop needs a rate from 0
// to 1, not 2".
template <double FaultRates::*field>
std::string take_rate(Options& o, const std::string& name, const std::string& v) {
    double rate = 0;
    if (!parse_rate(v, rate)) return name + " needs a rate from 0 to 1, not " + v;
    o.faults.*field = rate;
    return {};
}

// Used for --xoff-hold-ms. The 9-character limit of parse_count keeps the cast to int exact.
template <int Options::*field>
std::string take_ms(Options& o, const std::string& name, const std::string& v) {
    long n = 0;
    if (!parse_count(v, n)) return name + " needs a number of milliseconds, not " + v;
    o.*field = static_cast<int>(n);
    return {};
}

std::string take_syringe(Options& o, const std::string&, const std::string& v) {
    o.instrument.syringe = v;
    return {};
}

std::string take_firmware(Options& o, const std::string&, const std::string& v) {
    o.instrument.firmware = v;
    return {};
}

std::string take_bare_reply(Options& o, const std::string&, const std::string& v) {
    // is_data_query decides which queries are allowed. Each accepted one is appended, so the same
    // query given twice is listed twice.
    if (!is_data_query(v))
        return "--bare-reply takes GET_CONFIG, GET_FW_VERSION, GET_SYR or GET_SPL_ID, not " + v;
    o.instrument.bare_replies.push_back(v);
    return {};
}

std::string take_odd_reply(Options& o, const std::string&, const std::string& v) {
    std::string name, text;
    // TEXT may itself contain '=' because split_pair splits at the first one; "NAME=" is refused
    // for its empty text.
    if (!split_pair(v, '=', name, text) || name.empty() || text.empty())
        return "--odd-reply needs NAME=TEXT, not " + v;
    o.instrument.odd_replies.push_back({name, text});
    return {};
}

std::string take_atom_ms(Options& o, const std::string&, const std::string& v) {
    std::string name, ms;
    long n = 0;
    // The milliseconds are checked as a count and stored as text rebuilt from the parsed number,
    // not as the word given.
    if (!split_pair(v, '=', name, ms) || !parse_count(ms, n)) return "--atom-ms needs NAME=MS, not " + v;
    o.instrument.atom_ms.push_back({name, std::to_string(n)});
    return {};
}

std::string take_default_atom_ms(Options& o, const std::string&, const std::string& v) {
    long n = 0;
    if (!parse_count(v, n)) return "--default-atom-ms needs a number of milliseconds, not " + v;
    o.instrument.default_atom_ms = static_cast<int>(n);
    return {};
}

std::string take_error_atom(Options& o, const std::string&, const std::string& v) {
    std::string name = v, code;
    // Without '=' the whole word is the name. "A=5" gives atom A with code 5, "A=" gives A with
    // default_error_code, and "=5" leaves the name empty and is refused.
    if (v.find('=') != std::string::npos) split_pair(v, '=', name, code);
    if (name.empty()) return "--error-atom needs NAME[=CODE]";
    o.instrument.error_atoms.push_back({name, code.empty() ? std::string(default_error_code) : code});
    return {};
}

std::string take_barcode(Options& o, const std::string&, const std::string& v) {
    std::string vial, code, tray;
    int pos = 0;
    // The first '=' separates the vial from the code, so "A:3=X=Y" gives tray A, position 3 and
    // code "X=Y". The vial part must then pass parse_vial, and the code must not be empty.
    if (!split_pair(v, '=', vial, code) || !parse_vial(vial, tray, pos) || code.empty()) {
        return "--barcode needs TRAY:POS=CODE, not " + v;
    }
    o.instrument.barcodes.push_back({tray, pos, code});
    return {};
}

// --unreadable and --barcode-error: a vial whose code cannot be read, and whether the read
// then ends with @.
template <bool read_error>
std::string take_unreadable(Options& o, const std::string& name, const std::string& v) {
    std::string tray;
    int pos = 0;
    if (!parse_vial(v, tray, pos)) return name + " needs TRAY:POS, not " + v;
    // The entry has an empty code and the template's read_error flag; the valued table
    // instantiates false for --unreadable and true for --barcode-error.
    o.instrument.barcodes.push_back({tray, pos, "", read_error});
    return {};
}

std::string take_baud(Options& o, const std::string&, const std::string& v) {
    // Only these two literal strings pass, so atoi never sees any other text.
    if (v != "9600" && v != "38400") return "--baud takes 9600 or 38400, not " + v;
    o.baud = std::atoi(v.c_str());
    return {};
}

std::string take_seed(Options& o, const std::string&, const std::string& v) {
    // At most 19 digits, so the largest value, 9999999999999999999, stays below the 64-bit limit
    // of about 1.8e19 and fits o.seed.
    if (!is_integer_text(v) || v[0] == '-' || v.size() > 19) return "--seed needs a number, not " + v;
    o.seed = std::strtoull(v.c_str(), nullptr, 10);
    return {};
}

std::string take_silent_after(Options& o, const std::string&, const std::string& v) {
    // Parses straight into o.silent_after. parse_count writes only on success, so a refused word
    // leaves -1 or the earlier value.
    if (!parse_count(v, o.silent_after)) return "--silent-after needs a number of frames, not " + v;
    return {};
}

// The options that take the next word as their value.
struct Valued {
    std::string_view name;
    TakeValue take;
};
// Each name here must also appear in usage(), followed by a space. Otherwise, when it is the last
// word, without_value reports "unknown option" instead of a missing value.
constexpr Valued valued[] = {
    {.name = "--config", .take = &take_text<&Options::config_path>},
    {.name = "--check-config", .take = &take_text<&Options::check_config_path>},
    {.name = "--link", .take = &take_text<&Options::link_path>},
    {.name = "--control", .take = &take_text<&Options::control_path>},
    {.name = "--transcript", .take = &take_text<&Options::transcript_path>},
    {.name = "--executed", .take = &take_text<&Options::executed_path>},
    {.name = "--downloads", .take = &take_text<&Options::downloads_path>},
    {.name = "--syringe", .take = &take_syringe},
    {.name = "--fw-version", .take = &take_firmware},
    {.name = "--bare-reply", .take = &take_bare_reply},
    {.name = "--odd-reply", .take = &take_odd_reply},
    {.name = "--atom-ms", .take = &take_atom_ms},
    {.name = "--default-atom-ms", .take = &take_default_atom_ms},
    {.name = "--error-atom", .take = &take_error_atom},
    {.name = "--barcode", .take = &take_barcode},
    {.name = "--unreadable", .take = &take_unreadable<false>},
    {.name = "--barcode-error", .take = &take_unreadable<true>},
    {.name = "--baud", .take = &take_baud},
    {.name = "--seed", .take = &take_seed},
    {.name = "--drop", .take = &take_rate<&FaultRates::drop>},
    {.name = "--garble", .take = &take_rate<&FaultRates::garble>},
    {.name = "--junk", .take = &take_rate<&FaultRates::junk>},
    {.name = "--late", .take = &take_rate<&FaultRates::late>},
    {.name = "--xoff-hold-ms", .take = &take_ms<&Options::xoff_hold_ms>},
    {.name = "--silent-after", .take = &take_silent_after},
};

// Linear search that returns the first row whose name equals the word, or null. The array size is
// deduced, so the same code serves both tables.
template <typename Row, std::size_t n>
const Row* find_row(const Row (&rows)[n], const std::string& name) {
    for (const Row& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// --tell PATH COMMAND...: the path, then every word left as the command line.
std::string take_tell(const std::vector<std::string>& args, std::size_t& i, Options& o) {
    // A path and at least one command word must follow. With {"--tell", "p"} at i = 0 this fails
    // because 2 >= 2, though the path is still recorded; {"--tell", "p", "silent", "on"} gives
    // tell_line "silent on".
    if (i + 2 >= args.size()) {
        if (i + 1 < args.size()) o.tell_path = args[i + 1];
        return "--tell needs a path and a command";
    }
    o.tell_path = args[++i];
    // Consumes every remaining word, so anything after --tell, options included, becomes part of
    // the command. i ends at args.size().
    for (++i; i < args.size(); ++i) o.tell_line += (o.tell_line.empty() ? "" : " ") + args[i];
    return {};
}

// An option whose value is missing, or a word that is no option at all.
std::string without_value(const std::string& a) {
    // Only words that start with "--" are judged as options. As the last word, "--link" gives
    // "--link needs a value", "--nope" gives "unknown option --nope", and "-x" gives "unexpected
    // argument: -x".
    if (a.rfind("--", 0) == 0) return known_option(a) ? a + " needs a value" : "unknown option " + a;
    return "unexpected argument: " + a;
}

}  // namespace

std::string usage() {
    // These option lines are also the list known_option searches, so renaming an option or
    // changing a line's spacing changes which words count as known.
    return "usage: zorsim [options]\n"
           "  --config FILE          configuration text to serve (default: the built-in sample)\n"
           "  --link FILE            make FILE a symbolic link to the terminal\n"
           "  --control PATH         control socket (or an existing FIFO) for run-time commands\n"
           "  --transcript FILE      every frame received and sent, one line each\n"
           "  --executed FILE        the atom commands carried out, written at the end and on \"dump\"\n"
           "  --downloads FILE       the object lines taken by DLD_OBJ, written likewise\n"
           "  --syringe NAME         the mounted syringe (default: the first SYRINGE object)\n"
           "  --fw-version TEXT      the GET_FW_VERSION answer (default ZR1.0.0150)\n"
           "  --bare-reply QUERY     answer GET_CONFIG, GET_FW_VERSION, GET_SYR or GET_SPL_ID with a\n"
           "                         bare \"|\", no data line (repeatable)\n"
           "  --odd-reply NAME=TEXT  answer command NAME with TEXT and carry nothing out (repeatable)\n"
           "  --atom-ms NAME=MS      how long an atom runs (repeatable)\n"
           "  --default-atom-ms MS   how long other atoms run (default 1000)\n"
           "  --error-atom NAME[=CODE]  the atom fails with \"@CODE\" (default code 17; repeatable)\n"
           "  --barcode TRAY:POS=CODE   the bar code of a vial (others read TRAY-NNN; repeatable)\n"
           "  --unreadable TRAY:POS  the vial's bar code cannot be read (repeatable)\n"
           "  --barcode-error TRAY:POS  unreadable, and the read then ends with @ (repeatable)\n"
           "  --manual-sync          WAIT_SYNC_SIG waits for the control command \"sync\"\n"
           "  --no-validate          take atom commands without checking their values\n"
           "  --baud RATE            the rate the instrument starts at: 9600 (default) or 38400\n"
           "  --pace                 send and hear at the current rate, 10 bit times per byte\n"
           "  --strict-baud          ignore frames while the terminal's rate differs from ours\n"
           "  --seed N               seed of the fault generator (default 1)\n"
           "  --drop RATE            share of replies not sent (0..1)\n"
           "  --garble RATE          share of replies sent with a bad length, checksum or byte\n"
           "  --junk RATE            share of replies with noise before their STX\n"
           "  --late RATE            share of replies held until the host resends, then sent with\n"
           "                         the resend's reply\n"
           "  --late-any             late replies also to resends and SET_BAUD; one the host did\n"
           "                         not wait for goes out just before the next frame's reply\n"
           "  --xoff-during-atom     send XOFF while each atom runs, XON later\n"
           "  --xoff-hold-ms MS      how long that XOFF holds the host (default 1500)\n"
           "  --silent-after N       answer N frames, then nothing (until \"silent off\")\n"
           "  --verbose              also log every frame to standard error\n"
           "  --check-config FILE    check a configuration text, report its problems, exit\n"
           "  --tell PATH COMMAND... send one command to a running zorsim, print the answer\n"
           "  --help\n"
           "  --version\n"
           "exit codes: 0 ended, 1 a file, terminal or control command failed, 2 a bad command line\n";
}

std::string usage_hint() {
    return "usage: zorsim [options] (zorsim --help lists them)\n";
}

std::string parse_options(const std::vector<std::string>& args, Options& o) {
    // Options applied before a failing word stay in o, so o is complete only when the result is
    // empty.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const Flag* flag = find_row(flags, a)) {
            flag->set(o);
            continue;
        }
        if (a == "--tell") return take_tell(args, i, o);
        // Reached for a last word that is neither a flag nor --tell.
        if (i + 1 >= args.size()) return without_value(a);
        // A word no row names still takes the next word with it, as the value it was given.
        const std::string& v = args[++i];
        const Valued* option = find_row(valued, a);
        if (option == nullptr) return "unknown option " + a;
        // A taker's message ends parsing at once; the words after it are never looked at.
        if (std::string problem = option->take(o, a, v); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace zorsim
