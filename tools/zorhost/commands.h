// zorhost's commands as one table: each row names a command, the word and the options it takes,
// where it shows the plug-in's windows and the function that carries it out. The usage text,
// the checks of the command line and the dispatch (main.cpp) are made from the rows. Main
// thread only.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace platform::forms_qt {
class QtSession;
}

namespace zorhost {

class Host;

// What a command is given: the words after its name and the options as the command line has
// them (the template in Windows-1252), and what it works on.
struct Invocation {
    std::string command;
    std::vector<std::string> words;
    std::string template_name;
    std::string pdf_file;
    Host* host = nullptr;                         // none for a command that loads no plug-in
    platform::forms_qt::QtSession* qt = nullptr;  // the display's session, when the person answers
    const std::string& word() const { return words.front(); }
};

// Whether a command takes --template.
enum class TemplateOption { not_taken, optional, needed };

// Where a command shows the plug-in's windows.
enum class Screen {
    none,      // nowhere: boxes are answered from the command line, dialogs cancelled
    display,   // on a display without --answer, if there is one: the dialogs, without the editor
    required,  // on a display only: the host window with the editor
};

struct Command {
    const char* name;
    // The one word the command takes after its name, as the usage text names it; none when null.
    const char* word = nullptr;
    bool word_optional = false;
    // What the word must be, and its description in the refusal ("a volume in microlitres").
    bool (*word_fits)(const std::string&) = nullptr;
    const char* word_kind = nullptr;
    TemplateOption template_option = TemplateOption::not_taken;
    bool takes_pdf = false;
    Screen screen = Screen::none;
    // False for a command that only writes the settings store: no plug-in is loaded for it.
    bool loads_plugin = true;
    // Carries the command out: 0 done, 1 the plug-in refused or failed (said on standard error).
    int (*run)(Invocation&) = nullptr;
};

// Every command, in the order the usage text lists them.
std::span<const Command> commands();

}  // namespace zorhost
