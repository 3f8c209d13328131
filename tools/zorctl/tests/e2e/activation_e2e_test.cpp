// Zorrun started by the session bus from the service file that "Zorrun -RegServer" writes: a
// stock client's call starts it, successive zorctl calls meet that one server while a client
// holds it, it ends when no client holds it and no run is prepared or active (so that the next
// call meets one with the settings as they are then), its messages are kept in a file, and it
// ends with the session.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <sstream>

#include "tools/zorctl/tests/e2e/zorctl_fixture.h"

namespace zorctl_test {
namespace {

namespace fs = std::filesystem;

bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A session bus of the test's own whose service folder is the test's XDG_DATA_HOME, as a user's
// session reads ~/.local/share. Programs the bus starts get its environment (the test's store
// and COM1), as programs started by a user's session get the session's.
class ActivatingBus {
  public:
    explicit ActivatingBus(const std::vector<std::string>& environment) {
        const Finished f = run_program(
            {find_program("dbus-daemon"), "--session", "--fork", "--print-address=1", "--print-pid=1"},
            environment, 20s);
        std::istringstream lines(f.out);
        std::string pid;
        std::getline(lines, address);
        std::getline(lines, pid);
        if (f.exit_code == 0 && !pid.empty()) pid_ = static_cast<pid_t>(std::stol(pid));
    }
    ~ActivatingBus() { end(); }
    void end() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        pid_ = -1;
    }
    bool ok() const { return pid_ > 0 && !address.empty(); }
    std::string address;

  private:
    pid_t pid_ = -1;
};

// A client that stays on the bus once it has called Zorrun (started by that call), as a data
// system does while it works with the driver.
class HoldingClient {
  public:
    explicit HoldingClient(const std::string& address) {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            return;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        sd_bus_set_method_call_timeout(bus_, 60'000'000);
        held_ = sd_bus_call_method(bus_, "com.hox.Zorrun", "/com/hox/Zorrun/IZor", "com.hox.Zorrun.IIZor",
                                   "GetStatus", &error, &reply, "") >= 0;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    ~HoldingClient() { let_go(); }
    bool held() const { return held_; }
    void let_go() {
        if (bus_) sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }

  private:
    sd_bus* bus_ = nullptr;
    bool held_ = false;
};

class ZorctlActivation : public ZorctlE2E {
  protected:
    // The test's activating bus, which the programs it runs use.
    bool open_bus() {
        bus = std::make_unique<ActivatingBus>(environment);
        with_bus = environment;
        with_bus.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus->address);
        return bus->ok();
    }
    // A client's call has the bus start Zorrun, and the client stays; Zorrun's process id, 0 when
    // the call failed.
    pid_t hold_started_server() {
        holder = std::make_unique<HoldingClient>(bus->address);
        return holder->held() ? owner_pid() : 0;
    }
    Finished busctl_on_bus(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {find_program("busctl"), "--user"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, with_bus, 60s);
    }
    Finished zorctl_on_bus(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {ZORCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, with_bus, 120s);
    }
    pid_t owner_pid() const {
        const Finished f =
            busctl_on_bus({"call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", "s", "com.hox.Zorrun"});
        return f.exit_code == 0 && f.out.rfind("u ", 0) == 0 ? static_cast<pid_t>(std::stol(f.out.substr(2)))
                                                             : 0;
    }
    bool name_owned() const {
        const Finished f = busctl_on_bus({"call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner", "s", "com.hox.Zorrun"});
        return f.exit_code == 0 && f.out == "b true\n";
    }
    std::unique_ptr<ActivatingBus> bus;
    std::unique_ptr<HoldingClient> holder;
    std::vector<std::string> with_bus;
};

TEST_F(ZorctlActivation,
       a_stock_call_starts_the_registered_zorrun_and_successive_zorctl_calls_meet_that_server) {
    start_simulator();
    // SetUp registered Zorrun: the service file is in the test's XDG_DATA_HOME.
    ASSERT_TRUE(fs::exists(folder / "data" / "dbus-1" / "services" / "com.hox.Zorrun.service"));
    ASSERT_TRUE(open_bus());

    // Nobody runs Zorrun: the first call, from a client that stays, has the bus start it.
    const pid_t server = hold_started_server();
    ASSERT_GT(server, 0);
    Finished f = busctl_on_bus(
        {"call", "com.hox.Zorrun", "/com/hox/Zorrun/IZor", "com.hox.Zorrun.IIZor", "GetStatus"});
    ASSERT_EQ(f.exit_code, 0) << f.err;
    EXPECT_EQ(f.out, "i 0\n");
    EXPECT_EQ(owner_pid(), server);

    // Each zorctl is a process of its own; the state one leaves is there for the next.
    f = zorctl_on_bus({"initialize"});
    EXPECT_EQ(f.exit_code, 0) << f.err;
    f = zorctl_on_bus({"status"});
    EXPECT_EQ(f.exit_code, 0) << f.err;
    EXPECT_EQ(f.out, "status 1: The Zor is idle\nrun active: no\n");
    const auto document = make_demo_document();
    f = zorctl_on_bus({"run", document.string(), "Tray2:5", "--timeout", "100"});
    EXPECT_EQ(f.exit_code, 0) << f.out << f.err;
    EXPECT_EQ(executed(), demo_atoms());
    EXPECT_EQ(owner_pid(), server);

    // The session ends: so does the server the bus started.
    bus->end();
    EXPECT_TRUE(wait_until([&] { return process_gone(server); }, 30s));
    if (!process_gone(server)) ::kill(server, SIGKILL);
}

TEST_F(ZorctlActivation, a_bus_started_zorrun_ends_when_its_clients_are_gone_and_keeps_its_messages) {
    ASSERT_TRUE(open_bus());
    // zorsim is not started: the port cannot be opened, and Zorrun says why.
    const pid_t server = hold_started_server();
    ASSERT_GT(server, 0);
    const Finished f = zorctl_on_bus({"initialize"});
    EXPECT_NE(f.exit_code, 0);
    EXPECT_EQ(owner_pid(), server);
    holder->let_go();
    EXPECT_TRUE(wait_until([&] { return process_gone(server); }, 30s));
    if (!process_gone(server)) ::kill(server, SIGKILL);
    // Its standard error was /dev/null: what it said is in the user's state folder.
    const std::string messages = read_file(folder / "state" / "zor" / "Zorrun.log");
    EXPECT_NE(messages.find("started by the bus"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Initialize failed"), std::string::npos) << messages;
}

TEST_F(ZorctlActivation, a_method_folder_set_after_zorrun_started_is_used_by_the_next_run) {
    start_simulator();
    ASSERT_TRUE(open_bus());
    const auto document = make_demo_document();
    // The setting is missing when the bus starts Zorrun.
    const auto zorreg = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ZORREG_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, environment, 20s);
    };
    const std::string key = "HKCU\\SOFTWARE\\Hox\\Zor\\Task Weaver\\1";
    ASSERT_EQ(zorreg({"delete", key, "/v", "Method Folder", "/f"}).exit_code, 0);
    Finished f = zorctl_on_bus({"run", document.string(), "Tray2:5", "--timeout", "100"});
    EXPECT_NE(f.exit_code, 0);
    EXPECT_NE((f.out + f.err).find("Method Folder"), std::string::npos) << f.out << f.err;
    // Made now, as the configuration dialog makes it; the next run, after the last client let
    // go, meets a Zorrun that reads it.
    ASSERT_EQ(
        zorreg({"add", key, "/v", "Method Folder", "/t", "REG_SZ", "/d", methods.string(), "/f"}).exit_code,
        0);
    EXPECT_TRUE(wait_until([&] { return !name_owned(); }, 30s));
    f = zorctl_on_bus({"run", document.string(), "Tray2:5", "--timeout", "100"});
    EXPECT_EQ(f.exit_code, 0) << f.out << f.err;
    EXPECT_EQ(executed(), demo_atoms());
    EXPECT_TRUE(wait_until([&] { return !name_owned(); }, 30s));
}

TEST_F(ZorctlActivation, without_a_service_file_zorctl_still_starts_zorrun_through_its_registration) {
    // The fixture's own bus reads no service folder of the test: the COM layer starts the
    // registered program with -Embedding, which ends with the call.
    start_simulator();
    const Finished f = zorctl({"status"});
    EXPECT_EQ(f.exit_code, 0) << f.err;
    EXPECT_EQ(f.out, "status 0: The Zor is Idle\nrun active: no\n");
    EXPECT_TRUE(wait_until([&] { return !zorrun_on_bus(); }, 30s));
}

}  // namespace
}  // namespace zorctl_test
