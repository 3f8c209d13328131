/*
 * Implements a command-line editor for the registry store with three commands, query, add and
 * delete, each taking one key and a few switches. run first checks for help and version anywhere
 * on the line, then parse and parse_value check the whole command line and turn names and data
 * from UTF-8 into the store's Windows-1252 before the store is touched; any problem is thrown as a
 * Failure. Only then is the store checked and query, add or remove run on a reg::Registry,
 * converting stored text back to UTF-8 for display. Failures from the first phase exit with 2 and
 * a usage hint; later ones exit with their own code, 1 unless set otherwise.
 */
#include "tools/zorreg/zorreg.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <ostream>

#include "platform/registry/registry.h"
#include "tools/zorreg/cp1252.h"
#include "zor_version.h"

namespace zorreg {
namespace {

namespace reg = platform::registry;

// Printed, with exit 0, when any argument asks for help.
constexpr const char* kUsage =
    "zorreg: edits the Zor registry store (the file named by ZOR_REGISTRY, else\n"
    "$XDG_CONFIG_HOME/zor/registry.db, else ~/.config/zor/registry.db).\n"
    "\n"
    "usage:\n"
    "  zorreg query  KEY [/v NAME | /ve] [/s]\n"
    "  zorreg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]\n"
    "  zorreg delete KEY [/v NAME | /ve | /va] /f\n"
    "\n"
    "KEY     ROOT\\PATH, ROOT one of HKCU, HKLM, HKCR (or HKEY_CURRENT_USER, ...)\n"
    "/v      the value NAME; /ve the default (unnamed) value; /va every value of the key\n"
    "/s      query the key and all its subkeys\n"
    "/t /d   the type (REG_SZ when not given) and data of the value to add;\n"
    "        REG_DWORD data is decimal or 0x hexadecimal, REG_BINARY data hexadecimal digits\n"
    "/f      overwrite an existing value / delete without asking (required: zorreg never asks)\n"
    "add without /v creates the key only; delete without /v deletes the key with its subkeys.\n"
    "--version prints the version. Exit codes: 0 done, 1 refused (no such key or value, the store),\n"
    "2 a bad command line.\n";

// Printed with a newline added after every command that succeeds, including an add that only
// creates the key.
constexpr const char* kDone = "The operation completed successfully.";
// Added only after command-line errors, not after refusals by the store.
constexpr const char* kHint = "usage: zorreg query|add|delete KEY [switches] (zorreg --help tells more)\n";

constexpr int kFailed = 1;   // the store refused or holds no such key or value
constexpr int kBadLine = 2;  // a bad command line

// Thrown for every error; run prints message after "zorreg: ". In the parse phase the code is
// ignored and 2 is used.
struct Failure {
    std::string message;
    int code = kFailed;
};

// Parsed command line. value_name unset means no /v or /ve was given, and an empty string means
// /ve, the default value. path, value_name and data are already in Windows-1252, while type keeps
// what was typed.
struct Options {
    std::string command;
    std::string key_arg;  // as typed (UTF-8), for messages
    reg::RootKey root = reg::HKEY_CURRENT_USER;
    std::string path;  // Windows-1252, without the root and without a leading "\"
    std::optional<std::string> value_name;
    bool all_values = false;
    std::optional<std::string> type;
    std::optional<std::string> data;
    std::optional<reg::Value> value;  // add: the value /v, /t and /d describe
    bool force = false;
    bool recursive = false;
};

// Only ASCII letters change, so Windows-1252 bytes above 127 stay as they are.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Converts text typed in UTF-8 to the store's encoding, or fails naming what it was and, from
// utf8_to_cp1252, which character or byte sequence could not be converted.
std::string to_store(const std::string& utf8, const char* what) {
    std::string bad;
    auto text = utf8_to_cp1252(utf8, &bad);
    if (!text) {
        throw Failure{std::string(what) + " '" + utf8 + "' holds " + bad +
                      ", which the store cannot hold: its names and texts are Windows-1252"};
    }
    return *text;
}

// Splits a key argument into a root and a path. For "HKCU\A\\B" the path is "A\\B", whose empty
// middle name is refused. Over-deep paths are checked before the name lengths, so that message
// gives the level count.
void parse_key(Options& o, const std::string& arg) {
    o.key_arg = arg;
    std::string key = to_store(arg, "the key");
    std::size_t cut = key.find('\\');
    auto root = reg::parse_root_name(key.substr(0, cut));
    if (!root) throw Failure{"invalid key name '" + arg + "': begin it with HKCU, HKLM or HKCR"};
    o.root = *root;
    // Text after the first backslash is the path; with no backslash the key is the root alone and
    // the path stays empty. Trailing backslashes are dropped next, so "HKCU\A\" means A.
    o.path = cut == std::string::npos ? std::string() : key.substr(cut + 1);
    while (!o.path.empty() && o.path.back() == '\\') o.path.pop_back();
    // The count alone: a path that deep is too long to be echoed.
    if (const auto depth = std::count(o.path.begin(), o.path.end(), '\\') + 1;
        !o.path.empty() && std::size_t(depth) > reg::max_key_depth) {
        throw Failure{"invalid key path: it has " + std::to_string(depth) + " levels of keys, at most " +
                      std::to_string(reg::max_key_depth) + " are allowed"};
    }
    // Each name between backslashes must be 1 to 255 bytes; once end reaches the path's size,
    // start becomes size + 1 and the loop stops.
    std::size_t start = 0;
    while (!o.path.empty() && start <= o.path.size()) {
        std::size_t end = o.path.find('\\', start);
        if (end == std::string::npos) end = o.path.size();
        std::size_t len = end - start;
        if (len == 0 || len > 255) {
            throw Failure{"invalid key path '" + arg +
                          "': key names are 1 to 255 bytes, between single \"\\\""};
        }
        start = end + 1;
    }
}

// Expects at least one argument, which run makes sure of. The first word is the command; later
// words are switches, their operands, or the single key.
Options parse(const std::vector<std::string>& args) {
    Options o;
    o.command = lower(args[0]);
    // A switch in the command's place gets its own message; a lone "-" or "/" falls through to
    // unknown command.
    if (args[0].size() > 1 && (args[0][0] == '-' || args[0][0] == '/'))
        throw Failure{"unknown option " + args[0] + " (the command comes first)"};
    if (o.command != "query" && o.command != "add" && o.command != "delete") {
        throw Failure{"unknown command '" + args[0] + "': use query, add or delete (zorreg /? tells more)"};
    }
    bool have_key = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "/" or "-" is not a switch, so it is taken as the key.
        bool is_switch = a.size() >= 2 && (a[0] == '/' || a[0] == '-');
        // Long options are refused here; --help and --version never get this far because run
        // handles them first.
        if (a.rfind("--", 0) == 0) throw Failure{"unknown option " + a};
        if (!is_switch) {
            if (have_key)
                throw Failure{"Invalid syntax: more than one key ('" + o.key_arg + "', '" + a + "')"};
            parse_key(o, a);
            have_key = true;
            continue;
        }
        std::string sw = lower(a.substr(1));
        // Takes the next word as the switch's operand and advances i past it, so the operand is
        // not read again as a key.
        auto operand = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw Failure{"Invalid syntax: " + a + " needs a word after it"};
            return args[++i];
        };
        if (sw == "v") {
            o.value_name = to_store(operand(), "the value name");
        } else if (sw == "ve") {
            o.value_name = std::string();
        } else if (sw == "va" && o.command == "delete") {
            o.all_values = true;
        } else if (sw == "t" && o.command == "add") {
            o.type = operand();
        } else if (sw == "d" && o.command == "add") {
            o.data = to_store(operand(), "the data");
        } else if (sw == "f" && o.command != "query") {
            o.force = true;
        } else if (sw == "s" && o.command == "query") {
            o.recursive = true;
        } else {
            throw Failure{"Invalid syntax: " + a + " is not a switch of " + o.command};
        }
    }
    if (!have_key)
        throw Failure{"Invalid syntax: " + o.command + " needs a key, such as HKCU\\SOFTWARE\\Hox"};
    // These checks come after the loop so they hold whatever order the switches were typed in.
    if (o.value_name && o.all_values) throw Failure{"Invalid syntax: /va goes without /v and /ve"};
    if ((o.type || o.data) && !o.value_name)
        throw Failure{"Invalid syntax: /t and /d go with /v NAME or /ve"};
    return o;
}

// Builds the displayed name from the root's name and a path in UTF-8. Callers pass the store's own
// spelling, so a key typed in another case is shown as stored.
std::string display_key(const Options& o, const std::string& stored_path) {
    std::string name(reg::root_name(o.root));
    if (!stored_path.empty()) name += "\\" + cp1252_to_utf8(stored_path);
    return name;
}

// Two upper-case digits per byte: the byte 0xC8 gives "C8", and the four bytes from "C8003c00"
// print as "C8003C00".
std::string hex_bytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Builds one indented line of name, type and data, four spaces apart; an empty name shows as
// (Default).
std::string value_line(const reg::Value& v) {
    std::string data;
    switch (v.type) {
        case reg::DataType::integer: {
            char buf[16];
            // Printed as unsigned lower-case hex, so -1 shows as 0xffffffff; "0x" plus eight
            // digits and the terminator fit in the buffer.
            std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v.integer));
            data = buf;
            break;
        }
        case reg::DataType::binary:
            data = hex_bytes(v.text);
            break;
        default:
            data = cp1252_to_utf8(v.text);
            break;
    }
    std::string name = v.name.empty() ? "(Default)" : cp1252_to_utf8(v.name);
    return "    " + name + "    " + std::string(reg::data_type_name(v.type)) + "    " + data;
}

// Names the value for messages; no_value drops the leading "the " to fit its own sentence.
std::string quoted_value(const Options& o) {
    return o.value_name->empty() ? std::string("the default value")
                                 : "the value '" + cp1252_to_utf8(*o.value_name) + "'";
}

// Builds the value to add from /v, /t and /d. The type is matched without regard to ASCII case and
// defaults to REG_SZ; missing data means an empty string, zero or no bytes.
reg::Value parse_value(const Options& o) {
    reg::Value v;
    v.name = *o.value_name;
    std::string type = o.type ? *o.type : "REG_SZ";
    std::string upper = type;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::string data = o.data.value_or("");
    if (upper == "REG_SZ") {
        v.type = reg::REG_SZ;
        v.text = data;
    } else if (upper == "REG_DWORD") {
        v.type = reg::REG_DWORD;
        std::string_view digits = data;
        bool negative = !digits.empty() && digits.front() == '-';
        if (negative) digits.remove_prefix(1);
        int base = 10;
        // The "0x" prefix counts only when digits follow it: "0x" alone stays base 10, from_chars
        // stops at the "x", and the end check refuses it.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        long long n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
        if (data.empty()) {
            n = 0;
        } else if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
                   n > 0xFFFFFFFFLL || (negative && n > 0x80000000LL)) {
            throw Failure{
                "'" + cp1252_to_utf8(data) +
                "' is not a REG_DWORD number: give -2147483648 to 4294967295, decimal or 0x hexadecimal"};
        }
        if (negative) n = -n;
        v.integer = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
    } else if (upper == "REG_BINARY") {
        v.type = reg::REG_BINARY;
        auto nibble = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Odd lengths are refused before any byte is decoded, so "ABC" never reaches the digit
        // check.
        if (data.size() % 2 != 0) throw Failure{"REG_BINARY data needs two hexadecimal digits per byte"};
        for (std::size_t i = 0; i < data.size(); i += 2) {
            int hi = nibble(data[i]);
            int lo = nibble(data[i + 1]);
            if (hi < 0 || lo < 0)
                throw Failure{"'" + cp1252_to_utf8(data) + "' is not hexadecimal REG_BINARY data"};
            v.text += static_cast<char>(hi * 16 + lo);
        }
    } else {
        throw Failure{"unsupported type '" + type + "': use REG_SZ, REG_DWORD or REG_BINARY"};
    }
    return v;
}

// Opens the key read-only, or fails naming the key and the store.
void open_existing(reg::Registry& r, const Options& o) {
    r.set_root_key(o.root);
    if (!r.open_key_read_only("\\" + o.path))
        throw Failure{"no key '" + o.key_arg + "' in the store " + reg::store_path() +
                      " (is ZOR_REGISTRY the store the program uses? zorreg add KEY makes the key)"};
}

// The missing-value message, naming the key as typed and the command that lists its values.
Failure no_value(const Options& o) {
    return Failure{"the key '" + o.key_arg + "' has no " + quoted_value(o).substr(4) + " (zorreg query '" +
                   o.key_arg + "' lists its values)"};
}

// Prints one key block through its own read-only Registry for each call. With /s each subkey is
// printed the same way, depth first. Without it the subkeys' full names follow a blank line.
// Subkey paths are built from the store's spelling of the parent path.
void print_key(std::ostream& out, const Options& o, const std::string& path) {
    reg::Registry r;
    r.set_root_key(o.root);
    if (!r.open_key_read_only("\\" + path)) return;  // deleted meanwhile
    out << "\n" << display_key(o, r.current_path()) << "\n";
    for (const reg::Value& v : r.get_values()) out << value_line(v) << "\n";
    std::vector<std::string> subkeys;
    r.get_key_names(subkeys);
    const std::string prefix = r.current_path().empty() ? std::string() : r.current_path() + "\\";
    if (o.recursive) {
        for (const std::string& s : subkeys) print_key(out, o, prefix + s);
        return;
    }
    if (!subkeys.empty()) out << "\n";
    for (const std::string& s : subkeys) out << display_key(o, prefix + s) << "\n";
}

// With /v or /ve, prints only the first value whose name same_name matches, so "port" finds
// "Port"; /s then has no effect. Without a value name the whole key is printed.
int query(const Options& o, std::ostream& out) {
    reg::Registry r;
    open_existing(r, o);
    if (!o.value_name) {
        print_key(out, o, o.path);
        return 0;
    }
    for (const reg::Value& v : r.get_values()) {
        if (reg::same_name(v.name, *o.value_name)) {
            out << "\n" << display_key(o, r.current_path()) << "\n" << value_line(v) << "\n";
            return 0;
        }
    }
    throw no_value(o);
}

// Opens the key for writing with create set, which the tests rely on to make missing keys. A value
// is written only when /v or /ve was given. An existing value, matched as value_exists decides, is
// refused without /f, and a store error on writing becomes a refusal with code 1.
int add(const Options& o, std::ostream& out) {
    const std::optional<reg::Value>& value = o.value;
    reg::Registry r;
    r.set_root_key(o.root);
    if (!r.open_key("\\" + o.path, true)) {
        throw Failure{"cannot open or create the key '" + o.key_arg + "': " + reg::last_store_error()};
    }
    if (value) {
        const reg::Value& v = *value;
        if (!o.force && r.value_exists(v.name))
            throw Failure{quoted_value(o) + " exists already; use /f to overwrite it"};
        try {
            switch (v.type) {
                case reg::DataType::integer:
                    r.write_integer(v.name, v.integer);
                    break;
                case reg::DataType::binary:
                    r.write_binary_data(v.name, v.text);
                    break;
                default:
                    r.write_string(v.name, v.text);
                    break;
            }
        } catch (const reg::RegistryError& e) {
            throw Failure{e.what()};
        }
    }
    out << kDone << "\n";
    return 0;
}

// The key must exist first, even with /f; a missing value is also reported before the /f check.
// After those checks the key is reopened with open_key so it can be changed. /va removes values
// one by one and keeps subkeys; a root alone is refused before /f is considered.
int remove(const Options& o, std::ostream& out) {
    reg::Registry r;
    open_existing(r, o);
    const char* ask = "; use /f to delete without being asked";
    if (o.value_name) {
        if (!r.value_exists(*o.value_name)) throw no_value(o);
        if (!o.force) throw Failure{"deleting " + quoted_value(o) + " needs confirmation" + ask};
        r.open_key("\\" + o.path, false);
        if (!r.delete_value(*o.value_name)) throw Failure{"could not delete " + quoted_value(o)};
    } else if (o.all_values) {
        if (!o.force) throw Failure{"deleting every value of '" + o.key_arg + "' needs confirmation" + ask};
        r.open_key("\\" + o.path, false);
        std::vector<std::string> names;
        r.get_value_names(names);
        for (const std::string& n : names) r.delete_value(n);
    } else {
        if (o.path.empty()) throw Failure{"a root key cannot be deleted"};
        if (!o.force)
            throw Failure{"deleting the key '" + o.key_arg + "' and its subkeys needs confirmation" + ask};
        r.close_key();
        if (!r.delete_key("\\" + o.path)) throw Failure{"could not delete the key '" + o.key_arg + "'"};
    }
    out << kDone << "\n";
    return 0;
}

}  // namespace

// Help is checked for before version, and both anywhere on the line, so "zorreg add /?" prints
// help.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const std::string& a : args) {
        if (a == "/?" || a == "-?" || a == "-h" || a == "--help") {
            out << kUsage;
            return 0;
        }
    }
    for (const std::string& a : args) {
        if (a == "--version") {
            out << "zorreg " << ZOR_VERSION << "\n";
            return 0;
        }
    }
    if (args.empty()) {
        err << "zorreg: no command given\n" << kHint;
        return kBadLine;
    }
    Options o;
    try {
        // Everything the command line says is checked before the store is opened.
        o = parse(args);
        // The value is built in this first phase, so bad DWORD or binary data exits 2 before the
        // store is opened.
        if (o.command == "add" && o.value_name) o.value = parse_value(o);
    } catch (const Failure& f) {
        err << "zorreg: " << f.message << "\n" << kHint;
        return kBadLine;
    }
    try {
        // An unavailable store is reported with the library's last error and exit 1, before any
        // command runs.
        if (!reg::store_available()) throw Failure{reg::last_store_error()};
        if (o.command == "query") return query(o, out);
        if (o.command == "add") return add(o, out);
        return remove(o, out);
    } catch (const Failure& f) {
        err << "zorreg: " << f.message << "\n";
        return f.code;
    }
}

}  // namespace zorreg
