/*
 * Turns Zorrun's arguments into a Switches value and supplies the fixed usage text. parse_switches
 * reads each argument once, in order. The help spellings and "--version" match only exactly as
 * written. Any other argument must be at least two characters long and begin with "/" or "-", and
 * what follows that one character is compared by putils::same_text with the four server switches
 * and "HELP". An argument that matches nothing goes to unknown, and a repeated switch just sets
 * its flag again.
 */
#include "driver/zorrun/command_line.h"

#include "utilities/text.h"

namespace zorrun {

Switches parse_switches(const std::vector<std::string>& arguments) {
    Switches switches;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?") {
            switches.help = true;
            continue;
        }
        if (argument == "--version") {
            switches.version = true;
            continue;
        }
        // An argument that is too short or has no leading sign is kept as unknown, so "-" alone
        // and "file.txt" are both refused.
        if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) {
            switches.unknown.push_back(argument);
            continue;
        }
        // Only one leading character is dropped, so "--embedding" leaves "-embedding" and
        // "/version" leaves "version", and both end up in unknown.
        const std::string_view name = std::string_view(argument).substr(1);
        if (putils::same_text(name, "AUTOMATION")) {
            switches.automation = true;
        } else if (putils::same_text(name, "EMBEDDING")) {
            switches.embedding = true;
        } else if (putils::same_text(name, "REGSERVER")) {
            switches.regserver = true;
        } else if (putils::same_text(name, "UNREGSERVER")) {
            switches.unregserver = true;
        } else if (putils::same_text(name, "HELP")) {
            switches.help = true;
        } else {
            switches.unknown.push_back(argument);
        }
    }
    return switches;
}

// The adjacent literals join into one text, which is returned unchanged on every call.
std::string usage_text() {
    return "usage: Zorrun [-Embedding | -Automation | -RegServer | -UnregServer | --help | --version]\n"
           "the run-time driver of the Zor autosampler: an automation server on the D-Bus session bus\n"
           "(bus name com.hox.Zorrun, object /com/hox/Zorrun/IZor)\n"
           "\n"
           "  (no switch)    serve the bus until SIGTERM or SIGINT, or until the bus goes away\n"
           "  -Embedding     started by a client or the bus: end once no client holds it and no run\n"
           "                 is prepared or active\n"
           "  -Automation    the same as -Embedding\n"
           "  -RegServer     register the class IZor with this program's path in the settings store,\n"
           "                 and the bus service com.hox.Zorrun in\n"
           "                 $XDG_DATA_HOME/dbus-1/services (default ~/.local/share), then exit\n"
           "  -UnregServer   remove both, then exit\n"
           "  --help         print this text and exit\n"
           "  --version      print the program's version and exit\n"
           "\n"
           "Switches may begin with \"-\" or \"/\" and are read in any letter case.\n"
           "Settings: $ZOR_REGISTRY, else $XDG_CONFIG_HOME/zor/registry.db (default ~/.config).\n"
           "Serial port COM<n>: the device named by $ZOR_COM<n>, else by the value COM<n> of\n"
           "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM in the settings store, else /dev/ttyS<n-1>.\n"
           "exit codes: 0 done, 1 failure (registration, the bus), 2 a bad command line\n";
}

}  // namespace zorrun
