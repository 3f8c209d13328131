/*
 * Sets up and tears down each end-to-end test. SetUp points the settings store, the XDG folders
 * and the session at a fresh temporary folder, writes the sample method folder there, and starts a
 * private bus and a client on it. start() writes Zorrun's settings, launches zorsim, then launches
 * Zorrun with an environment that names the folder and zorsim's link, and waits until Zorrun is on
 * the bus. The helpers read zorsim's transcript to count sent commands and polls, silence the
 * instrument, write method documents, macros and settings, and read Zorrun's log and standard
 * error. TearDown stops the processes in reverse order before it deletes the folder.
 */
#include "driver/zorrun/tests/e2e/zorrun_e2e_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/tests/support/sample_method_folder.h"
#include "core/zor_lib_form.h"
#include "driver/zorrun/tests/support/compound_writer.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_tree.h"
#include "utilities/session.h"
#include "utilities/settings.h"

namespace zorrun_test {

void ZorrunE2E::SetUp() {
    folder = zor_testing::make_temp_folder("zorrun-e2e");
    // Every path below is built under this folder, so SetUp stops here when it is empty.
    ASSERT_FALSE(folder.empty());
    // The test writes Zorrun's settings into the store that Zorrun will read.
    ::setenv("ZOR_REGISTRY", (folder / "registry.db").c_str(), 1);
    // Registration writes the bus's service file under XDG_DATA_HOME: the test's own, which its
    // bus (started below) reads too.
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    // A runtime folder without the user's service manager (registration would ask it to reload
    // its units), and a state folder of the test's for a started Zorrun's messages.
    std::filesystem::create_directory(folder / "runtime");
    // Setting the permissions replaces the whole mode, which leaves the runtime folder owner-only,
    // as XDG runtime folders must be.
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    // These resets come after the environment points at the test's folder, so the store and
    // session start fresh for this test.
    platform::registry::reset_store();
    putils::reset_session();
    putils::session().instance_number = 1;
    core_test::write_sample_method_folder(folder);
    // The bus starts after XDG_DATA_HOME is set. A bus that fails ends SetUp before any client is
    // made.
    bus = std::make_unique<PrivateBus>(folder);
    ASSERT_TRUE(bus->ok()) << "cannot start a dbus-daemon";
    client = std::make_unique<BusClient>();
    ASSERT_TRUE(client->connected()) << "cannot reach the test's session bus";
}

void ZorrunE2E::TearDown() {
    // Zorrun first gets SIGTERM and 10 s to exit, then SIGKILL. The second wait lets it be gone
    // before its folder is removed.
    if (zorrun) {
        zorrun->signal(SIGTERM);
        if (!zorrun->wait_exit(10s)) zorrun->signal(SIGKILL);
        zorrun->wait_exit(10s);
    }
    // The order matters: Zorrun goes first, then the channel it talked to, then zorsim, the client
    // and last the bus they all used.
    zorrun.reset();
    channel.reset();
    if (sim) sim->stop();
    sim.reset();
    client.reset();
    bus.reset();
    // Zorrun has exited by now, so its standard error file is complete when a failing test prints
    // it.
    if (HasFailure()) std::cerr << "Zorrun's standard error:\n" << zorrun_stderr() << std::endl;
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(folder, ignored);
}

void ZorrunE2E::start(const StartOptions& options) {
    // With method_folder false the setting is left unwritten, so a test can run Zorrun without it.
    if (options.method_folder) putils::reg_write_string("Method Folder", folder.string());
    // Port 1 matches ZOR_COM1 below, which points Zorrun's COM1 at zorsim's link.
    putils::write_port_setting(1);
    putils::reg_write_int("Framing timeout (msec)", options.framing_timeout_ms);
    core::reg_write_bool(putils::driver_startup_key(), "Append to log", options.append_to_log);
    core::reg_write_bool(putils::driver_startup_key(), "Debug Page", options.debug_page);

    // A test's own zorsim options are appended after these defaults. The 10ul syringe matches
    // sample_method's default syringe line.
    std::vector<std::string> zorsim_options = {"--default-atom-ms", "50", "--syringe", "10ul"};
    zorsim_options.insert(zorsim_options.end(), options.zorsim.begin(), options.zorsim.end());
    sim = std::make_unique<core_test::ZorsimProcess>(folder, zorsim_options);
    ASSERT_TRUE(sim->ok()) << "zorsim did not start";

    std::vector<std::string> env = {"ZOR_REGISTRY=" + (folder / "registry.db").string(),
                                    "ZOR_COM1=" + sim->link_path().string()};
    if (options.interaction) {
        channel = std::make_unique<InteractionChannel>((folder / "ui.sock").string());
        env.push_back("ZOR_TEST_INTERACTION=" + channel->path());
        // The handler answers by the exact buttons string: "cancel" gives 2 and "ok" gives 1. Any
        // other set of buttons gets no answer from this handler.
        channel->set_box_handler([](const InteractionEvent& e) -> std::optional<int> {
            if (e.buttons == "cancel") return 2;
            if (e.buttons == "ok") return 1;
            return std::nullopt;
        });
    }
    // A test's extra variables come after the fixture's own entries.
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    // Zorrun's standard error goes to zorrun.err, which zorrun_stderr reads back.
    zorrun = std::make_unique<ZorrunProcess>(ZORRUN_PATH, options.arguments, env, folder / "zorrun.err");
    if (options.interaction) {
        ASSERT_TRUE(channel->wait_connected()) << zorrun_stderr();
    }
    // The wait also ends when Zorrun exits. A crash then fails on the next line with its standard
    // error, instead of using the full 20 s.
    ASSERT_TRUE(wait_until([&] { return client->zorrun_on_bus() || !zorrun->running(); }, 20s));
    ASSERT_TRUE(zorrun->running()) << zorrun_stderr();
}

void ZorrunE2E::initialize() {
    const CallResult r = client->Initialize();
    ASSERT_TRUE(r.ok) << r.error_name << " " << r.error_message;
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(status(), status_idle);
    // The poll count is taken only after status 1 is read, so this waits for at least one GET_STAT
    // sent after Initialize.
    ASSERT_TRUE(wait_for_polls(1));
}

std::int32_t ZorrunE2E::status() {
    const CallResult r = client->GetStatus();
    // A failed call gives -1, so wait_for_status keeps polling until the timeout instead of
    // matching it.
    return r.ok ? r.result : -1;
}

bool ZorrunE2E::wait_for_status(std::int32_t code, std::chrono::milliseconds timeout) {
    return wait_until([&] { return status() == code; }, timeout);
}

std::vector<std::string> ZorrunE2E::sent_commands() const {
    std::vector<std::string> out;
    for (const std::string& line : sim->transcript()) {
        // " RX <STX>" is 9 characters, so body is the index just past <STX>. With rx at 10, body
        // is 19. Character 19 is skipped and the command runs from 20 up to <ETX>.
        const auto rx = line.find(" RX <STX>");
        if (rx == std::string::npos) continue;
        const auto body = rx + 9;
        const auto etx = line.find("<ETX>", body);
        // Lines with no <ETX>, or with nothing between <STX> and <ETX>, are left out.
        if (etx == std::string::npos || etx <= body) continue;
        // Only a "# resend" note after the frame marks a resend; each resend is left out so every
        // command counts once.
        if (line.find("# resend", etx) != std::string::npos) continue;
        const std::string command = line.substr(body + 1, etx - body - 1);
        // The status and atom-info polls are left out, so the list holds only the commands a test
        // is checking.
        if (command == "GET_STAT" || command == "GET_ATOM_INFO") continue;
        out.push_back(command);
    }
    return out;
}

int ZorrunE2E::count_sent(const std::string& command) const {
    int n = 0;
    for (const auto& c : sent_commands())
        if (c == command) ++n;
    return n;
}

bool ZorrunE2E::wait_for_polls(int n) {
    const auto polls = [this] {
        int count = 0;
        for (const std::string& line : sim->transcript())
            if (line.find(" RX <STX>") != std::string::npos &&
                line.find("GET_STAT<ETX>") != std::string::npos)
                ++count;
        return count;
    };
    // The target is taken from the count at call time, so polls seen before the call do not count
    // toward n.
    const int target = polls() + n;
    return wait_until([&] { return polls() >= target; });
}

bool ZorrunE2E::silence_instrument() {
    const auto ignored = [this] {
        const auto lines = sim->transcript();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("# ignored: silent") != std::string::npos;
        });
    };
    // The count is taken before "silent on" is sent, so only a frame ignored after it ends the
    // wait.
    const auto before = ignored();
    if (sim->tell("silent on") != "ok") return false;
    // A new "# ignored: silent" line shows that zorsim has left a frame of Zorrun's unanswered.
    return wait_until([&] { return ignored() > before; });
}

std::string ZorrunE2E::document(const std::vector<std::string>& lines, const std::string& name) const {
    const auto path = folder / name;
    write_method_document(path, lines);
    return path.string();
}

void ZorrunE2E::write_macro(const std::string& name, const std::vector<std::string>& lines) const {
    core_test::write_macro_file(folder, name, lines);
}

void ZorrunE2E::write_setting(const std::string& name, const std::string& value) const {
    putils::reg_write_string(name, value);
}

void ZorrunE2E::write_setting(const std::string& name, std::int32_t value) const {
    putils::reg_write_int(name, value);
}

std::vector<std::string> ZorrunE2E::log_lines() const {
    return core_test::read_file_lines(folder / "tsk_weav.log");
}

std::string ZorrunE2E::zorrun_stderr() const {
    // A missing file gives an empty string.
    std::ifstream in(folder / "zorrun.err");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> ZorrunE2E::box_texts() const {
    std::vector<std::string> texts;
    // Without the interaction channel no boxes are recorded, and the list is empty.
    if (channel)
        for (const auto& b : channel->boxes()) texts.push_back(b.text);
    return texts;
}

std::vector<std::string> sample_method(const std::string& syringe) {
    // The syringe line comes first, then the three step lines, then the macro sections.
    return {syringe,
            "Prep()",
            "Load(SL.tray)",
            "Inject(Inj1)",
            "[MACRO Prep]",
            "WASH(Wash1,1)",
            "[MACRO Load]",
            "Tray;TRAY",
            "MOVE_TO_VIAL(Tray,SL.index,10)",
            "ASPIRATE(SYR,1,2,0)",
            "[MACRO Inject]",
            "Injector;INJECTOR",
            "WAIT_FOR_DS()",
            "INJECT(Injector,Needle)",
            "[MACRO METHOD EXIT]",
            "WASH(Wash2,2)"};
}

std::vector<std::string> sample_atoms() {
    // These are the expanded atoms as zorsim logs them, each with a trailing comma, in the order
    // they run.
    return {"WASH(Wash1,1,)", "MOVE_TO_VIAL(Tray2,5,10000,)", "ASPIRATE(10ul,1000,2000,0,)",
            "INJECT(Inj1,0,)", "WASH(Wash2,2,)"};
}

}  // namespace zorrun_test

namespace zorrun_test {

void write_method_document(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    // The method document keeps its "Data" stream inside the "Zor" storage, which prepare reads.
    const std::string bytes = make_compound_file(
        {CompoundNode::folder("Zor", {CompoundNode::stream("Data", method_stream_bytes(lines))})});
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::uint8_t> storage_bytes_with_data(const std::vector<std::string>& lines) {
    // Here "Data" sits at the root, the layout that ValidateMethod's storage bytes carry.
    const std::string bytes = make_compound_file({CompoundNode::stream("Data", method_stream_bytes(lines))});
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace zorrun_test
