// The control commands (see README.md): one line in, one answer line out.
#include <cstdlib>
#include <sstream>

#include "tools/zorsim/simulator.h"
#include "tools/zorsim/text_rules.h"

namespace zorsim {
namespace {

// Answered by the help command. It is written separately from the commands table below, so a new
// command has to be added to both.
constexpr std::string_view help_text =
    "commands: silent on|off; drop|garble|junk|late RATE; late-any on|off; seed N; error-atom "
    "NAME[=CODE]|off; syringe NAME; "
    "barcode TRAY POS [CODE]; unreadable TRAY POS; barcode-error TRAY POS; atom-ms NAME=MS; default-atom-ms "
    "MS; busy N; stat-error N; sync; "
    "xoff-during-atom on|off; hold MS; unplug MS; pace on|off; baud 9600|38400; status; dump; quit";

// Splits on runs of whitespace, so "  drop   0.5 " gives ["drop", "0.5"] and an all-blank line
// gives no words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Everything after the first n words, as written.
std::string rest_after(const std::string& line, std::size_t n) {
    // Example with n = 3 on "barcode A 3  my code ": each pass skips blanks and then a word,
    // leaving pos at 11 after "3". start then lands on "m" and end on the last "e", so the result
    // is "my code" with its inner spacing kept. A line with too few words gives empty.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return {};
    }
    const std::size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string::npos) return {};
    const std::size_t end = line.find_last_not_of(" \t");
    return line.substr(start, end - start + 1);
}

// On a word other than on or off, value is left as it was. Handlers that pass a live field, such
// as late_any, therefore keep the old setting when the word is refused.
bool on_off(const std::string& word, bool& value) {
    if (word == "on") return value = true, true;
    if (word == "off") return value = false, true;
    return false;
}

// The same rule as the command line's rates: the whole word must be a number from 0 to 1.
bool rate_of(const std::string& word, double& rate) {
    char* end = nullptr;
    rate = std::strtod(word.c_str(), &end);
    return !word.empty() && *end == 0 && rate >= 0 && rate <= 1;
}

// At most 9 characters and no minus sign, so the value fits int. "0" is accepted; callers that
// need a vial from 1 check that themselves.
bool count_of(const std::string& word, int& value) {
    if (!is_integer_text(word) || word[0] == '-' || word.size() > 9) return false;
    value = std::atoi(word.c_str());
    return true;
}

// Every refused command answers with this prefix, while every accepted one answers with a line
// that starts with "ok".
std::string error(std::string_view text) {
    return "error: " + std::string(text);
}

}  // namespace

// The control commands' handlers; a nested type, so they reach the simulator's state as
// apply_control does (lock held).
struct Simulator::Control {
    // One command as typed: its words, and the whole line for those that take the rest as written.
    struct Words {
        // Both members refer to the caller's line and word list, so a Words is valid only for the
        // one handler call.
        const std::string& line;
        const std::vector<std::string>& w;
    };
    using Handler = std::string (*)(Simulator& sim, const Words& c);
    struct Command {
        std::string_view name;
        std::size_t min_words;  // the command's own word included
        // any_words here means no upper bound.
        std::size_t max_words;
        Handler run;
    };
    // Defined after the class, once every handler it names has been declared.
    static const Command commands[];

    static std::string help(Simulator&, const Words&) { return "ok " + std::string(help_text); }

    // Only sets stop_requested_ and answers at once; the command itself does nothing else to end
    // the run.
    static std::string quit(Simulator& sim, const Words&) {
        sim.stop_requested_ = true;
        return "ok bye";
    }

    static std::string status(Simulator& sim, const Words&) {
        // Dereferences instrument_ without a check, so open() must have filled it. The running
        // atom is looked up at the current time.
        const Instrument& in = *sim.instrument_;
        const Stats& stats = sim.stats_;
        const std::string atom = in.running_atom(Clock::now());
        return "ok baud=" + std::to_string(in.baud()) + " silent=" + (sim.silent_ ? "on" : "off") +
               " held=" + (sim.output_.held() ? "on" : "off") + " syringe=" + in.syringe() +
               " atom=" + (atom.empty() ? "none" : atom) +
               " executed=" + std::to_string(in.executed().size()) +
               " received=" + std::to_string(stats.frames_received) +
               " replies=" + std::to_string(stats.replies) + " dropped=" + std::to_string(stats.dropped) +
               " garbled=" + std::to_string(stats.garbled) + " bad=" + std::to_string(stats.bad_frames) +
               " ignored=" + std::to_string(stats.ignored) + " resends=" + std::to_string(stats.resends) +
               " late=" + std::to_string(stats.late);
    }

    static std::string dump(Simulator& sim, const Words&) {
        // Writes the reports at once, under the lock already held, and returns the writer's
        // message as an error if it failed.
        const std::string e = sim.write_reports_locked();
        return e.empty() ? "ok" : error(e);
    }

    static std::string silent(Simulator& sim, const Words& c) {
        bool on = false;
        if (!on_off(c.w[1], on)) return error("silent takes on or off");
        sim.silent_ = on;
        // "silent off" also ends a --silent-after count.
        if (!on) sim.options_.silent_after = -1;
        return "ok";
    }

    template <double FaultRates::*rate_field>
    static std::string rate(Simulator& sim, const Words& c) {
        double rate = 0;
        if (!rate_of(c.w[1], rate)) return error(c.w[0] + " takes a rate from 0 to 1");
        sim.faults_.rates().*rate_field = rate;
        return "ok";
    }

    static std::string seed(Simulator& sim, const Words& c) {
        const std::string& n = c.w[1];
        // The same 19-digit limit as --seed, so the number fits 64 bits before it goes to reseed.
        if (!is_integer_text(n) || n[0] == '-' || n.size() > 19) return error("seed takes a number");
        sim.faults_.reseed(std::strtoull(n.c_str(), nullptr, 10));
        return "ok";
    }

    static std::string error_atom(Simulator& sim, const Words& c) {
        Instrument& in = *sim.instrument_;
        // "off" clears every error atom. Because the row takes exactly two words, an atom actually
        // named off cannot be set from here.
        if (c.w[1] == "off") {
            in.clear_error_atoms();
            return "ok";
        }
        const std::size_t eq = c.w[1].find('=');
        const std::string name = c.w[1].substr(0, eq);
        if (name.empty()) return error("error-atom takes NAME[=CODE] or off");
        // Unlike --error-atom, no default code is filled in here: both "MOVE" and "MOVE=" pass an
        // empty code to set_error_atom, while "=5" has no name and was refused above.
        in.set_error_atom(name, eq == std::string::npos ? std::string() : c.w[1].substr(eq + 1));
        return "ok";
    }

    static std::string syringe(Simulator& sim, const Words& c) {
        // Takes the rest of the line as written, so a name with inner spaces is kept; the row's
        // two-word minimum keeps it non-empty.
        sim.instrument_->set_syringe(rest_after(c.line, 1));
        return "ok";
    }

    // The vial a bar-code command names, or 0 when its word is not a vial number.
    static int vial_position(const Words& c) {
        int position = 0;
        // A bad word and "0" both give 0, which every caller refuses with bad_position.
        return count_of(c.w[2], position) ? position : 0;
    }

    static std::string barcode(Simulator& sim, const Words& c) {
        const int position = vial_position(c);
        if (position < 1) return error(bad_position);
        // Three words, such as "barcode A 3", clear the vial's code; with more words the code is
        // everything after the position, as written.
        if (c.w.size() == 3) {
            sim.instrument_->clear_barcode(c.w[1], position);
            return "ok";
        }
        const std::string code = rest_after(c.line, 3);
        // Any byte below 0x20 refuses the whole command before anything is set.
        for (char ch : code) {
            if (static_cast<unsigned char>(ch) < 0x20)
                return error("a bar code cannot hold control characters");
        }
        sim.instrument_->set_barcode(c.w[1], position, code);
        return "ok";
    }

    static std::string unreadable(Simulator& sim, const Words& c) {
        const int position = vial_position(c);
        if (position < 1) return error(bad_position);
        sim.instrument_->set_unreadable(c.w[1], position);
        return "ok";
    }

    static std::string barcode_error(Simulator& sim, const Words& c) {
        const int position = vial_position(c);
        if (position < 1) return error(bad_position);
        sim.instrument_->set_barcode_error(c.w[1], position);
        return "ok";
    }

    static std::string atom_ms(Simulator& sim, const Words& c) {
        const std::size_t eq = c.w[1].find('=');
        int ms = 0;
        // eq == 0 refuses an empty name, as in "=500"; an empty or non-numeric value after '='
        // fails count_of.
        if (eq == std::string::npos || eq == 0 || !count_of(c.w[1].substr(eq + 1), ms))
            return error("atom-ms takes NAME=MS");
        sim.instrument_->set_atom_ms(c.w[1].substr(0, eq), ms);
        return "ok";
    }

    static std::string default_atom_ms(Simulator& sim, const Words& c) {
        int ms = 0;
        if (!count_of(c.w[1], ms)) return error("default-atom-ms takes a number of milliseconds");
        sim.instrument_->set_default_atom_ms(ms);
        return "ok";
    }

    static std::string stat_error(Simulator& sim, const Words& c) {
        int count = 0;
        if (!count_of(c.w[1], count)) return error("stat-error takes a number of GET_STAT replies");
        sim.instrument_->force_error(count);
        return "ok";
    }

    static std::string busy(Simulator& sim, const Words& c) {
        int count = 0;
        if (!count_of(c.w[1], count)) return error("busy takes a number of GET_STAT replies");
        // Like stat-error, the count is a number of GET_STAT replies, passed to force_busy.
        sim.instrument_->force_busy(count);
        return "ok";
    }

    static std::string sync(Simulator& sim, const Words&) {
        return sim.instrument_->give_sync_signal() ? "ok" : error("no WAIT_SYNC_SIG is waiting");
    }

    static std::string late_any(Simulator& sim, const Words& c) {
        // Writes straight into the live late_any field; a refused word leaves it unchanged.
        if (!on_off(c.w[1], sim.faults_.rates().late_any)) return error("late-any takes on or off");
        return "ok";
    }

    static std::string xoff_during_atom(Simulator& sim, const Words& c) {
        // Changes options_ in place, so later reads of the option by the simulator see the new
        // value; a refused word leaves it unchanged.
        if (!on_off(c.w[1], sim.options_.xoff_during_atom)) return error("xoff-during-atom takes on or off");
        return "ok";
    }

    static std::string unplug(Simulator& sim, const Words& c) {
        int ms = 0;
        if (!count_of(c.w[1], ms)) return error("unplug takes a number of milliseconds");
        // A negative master descriptor marks an unplugged line, so a second unplug before the line
        // returns is refused.
        if (sim.terminal_.master() < 0) return error("already unplugged");
        // The line goes away as a USB adapter pulled out: the host's terminal hangs up and its
        // path is gone; the instrument goes on. After the pause a new terminal appears at the
        // same link.
        const auto now = Clock::now();
        sim.transcript_.sent(now, "", "unplugged for " + std::to_string(ms) + " ms");
        sim.terminal_.close();
        // Queued output, any partly received frame and a held late reply all belong to the old
        // terminal and are discarded, so none of them carry over to the new one. replug_at_
        // records when the line is to return.
        sim.output_.clear();
        sim.receiver_ = CommandReceiver();
        sim.late_reply_.reset();
        sim.replug_at_ = now + std::chrono::milliseconds(ms);
        return "ok";
    }

    static std::string hold(Simulator& sim, const Words& c) {
        int ms = 0;
        if (!count_of(c.w[1], ms)) return error("hold takes a number of milliseconds");
        const auto now = Clock::now();
        // The XOFF goes out through the pacer's flow path and is logged. xon_at_ records when the
        // hold ends, and a second hold replaces that time.
        sim.output_.push_flow(XOFF);
        sim.transcript_.sent(now, std::string(1, XOFF), "flow: hold");
        sim.xon_at_ = now + std::chrono::milliseconds(ms);
        return "ok";
    }

    static std::string pace(Simulator& sim, const Words& c) {
        bool on = false;
        if (!on_off(c.w[1], on)) return error("pace takes on or off");
        // Output and input are switched together, so both directions follow the same pacing
        // setting.
        sim.output_.set_pacing(on);
        sim.input_.set_pacing(on);
        return "ok";
    }

    static std::string baud(Simulator& sim, const Words& c) {
        if (c.w[1] != "9600" && c.w[1] != "38400") return error("baud takes 9600 or 38400");
        Instrument& in = *sim.instrument_;
        // The pacer and input line take the rate back from the instrument, so all three agree on
        // whatever set_baud left it holding.
        in.set_baud(std::atoi(c.w[1].c_str()));
        sim.output_.set_baud(in.baud());
        sim.input_.set_baud(in.baud());
        return "ok";
    }

    // Used by the three vial commands; as a class member it can be named in the method bodies
    // written above it.
    static constexpr std::string_view bad_position = "the position is a vial number from 1";
};

// Each command with the number of words it takes; a command given another number of words is
// unknown, as a name no row has.
constexpr std::size_t any_words = static_cast<std::size_t>(-1);
// any_words is the largest size_t, so such a row never refuses for too many words. A wrong word
// count falls through to the unknown-command answer, so "silent" alone gives error: unknown
// command "silent" (try help).
const Simulator::Control::Command Simulator::Control::commands[] = {
    {.name = "help", .min_words = 1, .max_words = any_words, .run = &help},
    {.name = "quit", .min_words = 1, .max_words = 1, .run = &quit},
    {.name = "status", .min_words = 1, .max_words = 1, .run = &status},
    {.name = "dump", .min_words = 1, .max_words = 1, .run = &dump},
    {.name = "silent", .min_words = 2, .max_words = 2, .run = &silent},
    {.name = "drop", .min_words = 2, .max_words = 2, .run = &rate<&FaultRates::drop>},
    {.name = "garble", .min_words = 2, .max_words = 2, .run = &rate<&FaultRates::garble>},
    {.name = "junk", .min_words = 2, .max_words = 2, .run = &rate<&FaultRates::junk>},
    {.name = "late", .min_words = 2, .max_words = 2, .run = &rate<&FaultRates::late>},
    {.name = "seed", .min_words = 2, .max_words = 2, .run = &seed},
    {.name = "error-atom", .min_words = 2, .max_words = 2, .run = &error_atom},
    {.name = "syringe", .min_words = 2, .max_words = any_words, .run = &syringe},
    {.name = "barcode", .min_words = 3, .max_words = any_words, .run = &barcode},
    {.name = "unreadable", .min_words = 3, .max_words = 3, .run = &unreadable},
    {.name = "barcode-error", .min_words = 3, .max_words = 3, .run = &barcode_error},
    {.name = "atom-ms", .min_words = 2, .max_words = 2, .run = &atom_ms},
    {.name = "default-atom-ms", .min_words = 2, .max_words = 2, .run = &default_atom_ms},
    {.name = "stat-error", .min_words = 2, .max_words = 2, .run = &stat_error},
    {.name = "busy", .min_words = 2, .max_words = 2, .run = &busy},
    {.name = "sync", .min_words = 1, .max_words = 1, .run = &sync},
    {.name = "late-any", .min_words = 2, .max_words = 2, .run = &late_any},
    {.name = "xoff-during-atom", .min_words = 2, .max_words = 2, .run = &xoff_during_atom},
    {.name = "unplug", .min_words = 2, .max_words = 2, .run = &unplug},
    {.name = "hold", .min_words = 2, .max_words = 2, .run = &hold},
    {.name = "pace", .min_words = 2, .max_words = 2, .run = &pace},
    {.name = "baud", .min_words = 2, .max_words = 2, .run = &baud},
};

// The caller holds the simulator's lock. The first row whose name matches and whose word range
// admits the count runs; since names are unique, at most one row can match.
std::string Simulator::apply_control(const std::string& line) {
    const auto w = words(line);
    // A blank line yields no words and gets this error instead of the unknown-command answer.
    if (w.empty()) return error("empty command");
    for (const Control::Command& command : Control::commands) {
        if (command.name == w[0] && w.size() >= command.min_words && w.size() <= command.max_words)
            return command.run(*this, Control::Words{line, w});
    }
    return error("unknown command \"" + line + "\" (try help)");
}

}  // namespace zorsim
