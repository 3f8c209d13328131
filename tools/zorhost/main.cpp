// zorhost: loads the zorsetup plug-in as the host data system does and works with its methods.
// The commands are the rows of one table (commands.cpp); the usage text, the checks of the
// command line and the dispatch here are made from the rows.
//
// On a display (and built with Qt), edit, tray and config show the plug-in's windows, dialogs
// and boxes to the person at the screen, unless --answer is given. Otherwise message boxes of
// the plug-in are printed on standard error; without --answer they are answered with the
// button that changes nothing (No, Cancel, Abort, OK for information), --answer
// yes|no|ok|cancel (repeatable) answers the next boxes in order, and dialogs are cancelled.
// The plug-in's texts are Windows-1252; zorhost writes them in UTF-8 and takes its arguments in
// UTF-8.
// Exit codes: 0 done, 1 the plug-in refused or failed (a vial or tray the configuration does
// not have, a menu command it does not offer, a volume the syringe does not take), 2 a bad
// command line.
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/forms/interaction.h"
#include "platform/forms/message_dialog.h"
#include "platform/registry/registry.h"
#include "plugin/unattended.h"
#include "tools/zorhost/commands.h"
#include "tools/zorhost/driver_job.h"
#include "tools/zorhost/host.h"
#include "zor_version.h"
#ifdef ZORHOST_PDF
#include "platform/forms_qt/qt_session.h"
#include "tools/zorhost/host_window.h"
#endif

namespace {

namespace com = platform::com;
namespace forms = platform::forms;
using zorhost::Command;
using zorhost::commands;
using zorhost::Invocation;
using zorhost::Screen;
using zorhost::TemplateOption;

class Answers final : public forms::InteractionProvider {
  public:
    std::deque<forms::ModalResult> queue;
    // Queues the answer an --answer word names; false when it names none.
    bool take(const std::string& word) {
        static const std::map<std::string, forms::ModalResult> answer_of = {
            {"yes", forms::mr_yes}, {"no", forms::mr_no}, {"ok", forms::mr_ok}, {"cancel", forms::mr_cancel}};
        const auto answer = answer_of.find(word);
        if (answer == answer_of.end()) return false;
        queue.push_back(answer->second);
        return true;
    }
    forms::ModalResult answer_box(const forms::MessageBoxRequest& request) override {
        std::fprintf(stderr, "zorhost: the plug-in shows a box: %s\n",
                     com::utf8_from_cp1252(request.text).c_str());
        if (!queue.empty()) {
            const auto r = queue.front();
            queue.pop_front();
            return r;
        }
        return zorsetup::unattended_answer(request);
    }
    void modal_form_shown(forms::Form& form) override { form.modal_result = forms::mr_cancel; }
};

// A bad command line: what is wrong in one line, then where the commands are listed.
int bad_line(const std::string& what) {
    std::fprintf(stderr,
                 "zorhost: %s\nusage: zorhost COMMAND [ARGUMENTS] (zorhost --help lists the commands)\n",
                 what.c_str());
    return 2;
}

// ---------------------------------------------------------------------------------------------
// The command line, read from the table
// ---------------------------------------------------------------------------------------------

// The usage text's lines are at most this wide.
constexpr std::size_t usage_columns = 100;

std::string usage_of(const Command& command) {
    std::string usage = command.name;
    const std::string word = command.word ? command.word : "";
    if (!word.empty()) usage += command.word_optional ? " [" + word + "]" : " " + word;
    if (command.template_option == TemplateOption::needed) usage += " --template NAME";
    if (command.template_option == TemplateOption::optional) usage += " [--template NAME]";
    if (command.takes_pdf) usage += " [--pdf FILE]";
    return usage;
}

// Every command's usage, then the options every command takes and the exit codes.
std::string usage_text() {
    std::vector<std::string> forms;
    for (const Command& command : commands()) forms.push_back(usage_of(command));
    forms.insert(forms.end(), {"--help", "--version"});
    std::string text;
    std::string line = "usage: zorhost";
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::string form = forms[i] + (i + 1 < forms.size() ? " |" : "");
        if (line.size() + 1 + form.size() > usage_columns) {
            text += line + "\n";
            line = "      ";
        }
        line += " " + form;
    }
    return text + line + "\n" +
           "       [--answer yes|no|ok|cancel]...\n"
           "exit codes: 0 done, 1 the plug-in refused or failed, 2 a bad command line\n";
}

// The names of the commands that take an option: "new and edit".
std::string names_taking(bool (*takes)(const Command&)) {
    std::vector<std::string> names;
    for (const Command& command : commands())
        if (takes(command)) names.push_back(command.name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 < names.size() ? ", " : " and ") + names[i];
    return text;
}

const Command* find_command(const std::string& name) {
    for (const Command& command : commands())
        if (name == command.name) return &command;
    return nullptr;
}

// Too few or too many words after the command's name ("" when neither): each command takes
// from the least to the most.
std::string count_error(const Command& command, std::size_t words) {
    const std::size_t most = command.word ? 1 : 0;
    const std::size_t least = command.word_optional ? 0 : most;
    if (words >= least && words <= most) return "";
    const std::string count =
        least == most ? std::to_string(least) : std::to_string(least) + " or " + std::to_string(most);
    return std::string(command.name) + " takes " + count + (most == 1 ? " argument" : " arguments") +
           ", not " + std::to_string(words);
}

// What is wrong with the command's words and options ("" when nothing).
std::string command_line_error(const Command& command, const Invocation& call) {
    const std::string name = command.name;
    if (std::string error = count_error(command, call.words.size()); !error.empty()) return error;
    if (command.template_option == TemplateOption::needed && call.template_name.empty())
        return name + " needs --template NAME";
    if (!call.template_name.empty() && command.template_option == TemplateOption::not_taken)
        return "--template goes with " +
               names_taking([](const Command& c) { return c.template_option != TemplateOption::not_taken; }) +
               " only, not with " + name;
    if (!call.pdf_file.empty() && !command.takes_pdf)
        return "--pdf goes with " + names_taking([](const Command& c) { return c.takes_pdf; }) +
               " only, not with " + name;
    if (command.word_fits && !call.words.empty() && !command.word_fits(call.word()))
        return name + " takes " + command.word_kind + ", not " + call.word();
    return "";
}

// --help or --version anywhere on the line: printed, and true.
bool answered_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a != "--help" && a != "-h" && a != "--version") continue;
        if (a == "--version")
            std::printf("zorhost %s\n", ZOR_VERSION);
        else
            std::fputs(usage_text().c_str(), stdout);
        return true;
    }
    return false;
}

// The options and the words of the command line: "" or what is wrong.
std::string read_command_line(int argc, char** argv, Invocation& call, Answers& answers) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--template" || a == "--answer" || a == "--pdf") {
            if (i + 1 >= argc) return a + " needs a value";
            const std::string v = argv[++i];
            if (a == "--template")
                call.template_name = com::cp1252_from_utf8(v);
            else if (a == "--pdf")
                call.pdf_file = v;
            else if (!answers.take(v))
                return "--answer takes yes, no, ok or cancel, not " + v;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) return "no command given";
    call.command = words.front();
    call.words.assign(words.begin() + 1, words.end());
    return "";
}

// ---------------------------------------------------------------------------------------------
// Running a command
// ---------------------------------------------------------------------------------------------

// Loads the plug-in into a host for the command, runs it and gives everything back.
int run_on_plugin(const Command& command, Invocation& call, bool on_display) {
    // The dialogs on a display come without the editor, which would be a window of its own
    // there: zorhost shows no host window for them.
    zorhost::Host host(!on_display || command.screen == Screen::required);
    if (!host.ok()) {
        std::fprintf(stderr, "zorhost: %s\n", host.error().c_str());
        return 1;
    }
    call.host = &host;
    const int code = command.run(call);
    call.host = nullptr;
    host.close();
    zorhost::release_driver_hold();
    return code;
}

// Who answers the plug-in's boxes and dialogs, then the settings store, then the command.
int run(const Command& command, Invocation& call, Answers& answers) {
#ifndef ZORHOST_PDF
    if (!call.pdf_file.empty()) {
        std::fprintf(stderr, "zorhost: this build has no Qt, so it cannot print into a PDF file\n");
        return 1;
    }
#endif
    bool on_display = false;
#ifdef ZORHOST_PDF
    // The person at the screen answers what the plug-in shows; the session outlives the host.
    std::unique_ptr<platform::forms_qt::QtSession> qt;
    if (command.screen != Screen::none && answers.queue.empty()) qt = zorhost::display_session();
    forms::PersonInteraction person;
    on_display = qt != nullptr;
    call.qt = qt.get();
    forms::set_interaction_provider(on_display ? static_cast<forms::InteractionProvider*>(&person)
                                               : &answers);
#else
    forms::set_interaction_provider(&answers);
#endif
    if (command.screen == Screen::required && !on_display) {
        std::fprintf(stderr,
                     "zorhost: %s needs a display (DISPLAY or WAYLAND_DISPLAY), a build with Qt, and no "
                     "--answer\n",
                     command.name);
        return 1;
    }
    // The plug-in keeps its settings in the store and the host finds the plug-in there: a store
    // that cannot be used is named before either looks into it.
    if (!platform::registry::store_available()) {
        std::fprintf(stderr, "zorhost: %s\n", platform::registry::last_store_error().c_str());
        return 1;
    }
    const int code = command.loads_plugin ? run_on_plugin(command, call, on_display) : command.run(call);
    forms::set_interaction_provider(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: asking how to use it opens no settings store.
    if (answered_help(argc, argv)) return 0;
    Invocation call;
    Answers answers;
    if (const std::string error = read_command_line(argc, argv, call, answers); !error.empty())
        return bad_line(error);
    const Command* command = find_command(call.command);
    if (!command) return bad_line("unknown command " + call.command);
    if (const std::string error = command_line_error(*command, call); !error.empty()) return bad_line(error);
    return run(*command, call, answers);
}
