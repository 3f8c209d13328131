// Zorrun's life as a local server: registration, activation by the COM layer, the end of an
// activated server with its last reference (also one held by a client that died) once the work it
// was given is done, and what a client sees when Zorrun dies in the middle of a call.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "driver/izor/izor.h"
#include "driver/zorrun/server.h"
#include "driver/zorrun/tests/e2e/zorrun_e2e_fixture.h"
#include "platform/com/com.h"
#include "utilities/settings.h"

namespace zorrun_test {
namespace {

namespace com = platform::com;

bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A client in a process of its own that takes a reference and dies without giving it back.
void client_that_dies_holding_a_reference() {
    const pid_t child = ::fork();
    if (child == 0) {
        BusClient own;
        const CallResult r = own.CreateInstance();
        ::_exit(r.ok && r.text == "/com/hox/Zorrun/IZor" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

using ZorrunRegistration = ZorrunE2E;

TEST_F(ZorrunRegistration, regserver_writes_the_local_server_and_unregserver_removes_it) {
    const std::vector<std::string> env = {"ZOR_REGISTRY=" + (folder / "registry.db").string()};
    EXPECT_EQ(run_program(ZORRUN_PATH, {"/REGSERVER"}, env), 0);
    auto found = com::find_local_registration(izor::CLSID_IZor);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->program_path, std::filesystem::canonical(ZORRUN_PATH).string());
    EXPECT_EQ(found->bus_name, "com.hox.Zorrun");
    EXPECT_EQ(found->object_name, "IZor");
    EXPECT_EQ(com::clsid_from_prog_id("Zorrun.IZor"), izor::CLSID_IZor);
    // The bus's service file names the same program, with the switch of a started server.
    const auto service = folder / "data" / "dbus-1" / "services" / "com.hox.Zorrun.service";
    EXPECT_EQ(core_test::read_file_lines(service),
              (std::vector<std::string>{
                  "[D-BUS Service]", "Name=com.hox.Zorrun",
                  "Exec=" + std::filesystem::canonical(ZORRUN_PATH).string() + " -Embedding"}));
    // Without a service manager in the session there is no unit.
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "systemd" / "user" / "zorrun.service"));
    // Registration alone starts no server.
    EXPECT_FALSE(client->zorrun_on_bus());
    EXPECT_EQ(run_program(ZORRUN_PATH, {"-unregserver"}, env), 0);
    EXPECT_FALSE(com::find_local_registration(izor::CLSID_IZor));
    EXPECT_FALSE(std::filesystem::exists(service));
}

TEST_F(ZorrunRegistration, the_service_file_quotes_a_program_path_the_bus_would_split) {
    EXPECT_EQ(zorrun::service_file_text("/opt/zor/bin/Zorrun"),
              "[D-BUS Service]\nName=com.hox.Zorrun\nExec=/opt/zor/bin/Zorrun -Embedding\n");
    EXPECT_EQ(zorrun::service_file_text("/home/lab user/it's/Zorrun"),
              "[D-BUS Service]\nName=com.hox.Zorrun\nExec='/home/lab user/it'\\''s/Zorrun' -Embedding\n");
    EXPECT_EQ(zorrun::service_file_text("/opt/zor/bin/Zorrun", "zorrun.service"),
              "[D-BUS Service]\nName=com.hox.Zorrun\nExec=/opt/zor/bin/Zorrun -Embedding\n"
              "SystemdService=zorrun.service\n");
    // systemd expands % and $ inside quotes too.
    EXPECT_NE(zorrun::systemd_unit_text("/home/lab user/50%/$x/Zorrun")
                  .find("\nExecStart=\"/home/lab user/50%%/$$x/Zorrun\" -Embedding\n"),
              std::string::npos);
    const char* home = ::getenv("HOME");
    const std::string own_home = home ? home : "";
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/lab", 1);
    EXPECT_EQ(zorrun::service_file_path(), "/home/lab/.local/share/dbus-1/services/com.hox.Zorrun.service");
    ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the bus does
    EXPECT_EQ(zorrun::service_file_path(), "/home/lab/.local/share/dbus-1/services/com.hox.Zorrun.service");
    ::setenv("HOME", own_home.c_str(), 1);
}

TEST_F(ZorrunRegistration, a_link_planted_where_the_service_file_is_written_leaves_its_target_unchanged) {
    const auto services = folder / "data" / "dbus-1" / "services";
    std::filesystem::create_directories(services);
    const auto target = folder / "someone-elses.txt";
    std::ofstream(target) << "kept\n";
    // The name the file was once written through, and the file's own name.
    std::filesystem::create_symlink(target, services / "com.hox.Zorrun.service.new");
    const std::vector<std::string> env = {"ZOR_REGISTRY=" + (folder / "registry.db").string()};
    ASSERT_EQ(run_program(ZORRUN_PATH, {"-RegServer"}, env), 0);
    EXPECT_EQ(core_test::read_file_lines(target), std::vector<std::string>{"kept"});
    const auto service = services / "com.hox.Zorrun.service";
    EXPECT_FALSE(std::filesystem::is_symlink(service));
    EXPECT_EQ(core_test::read_file_lines(service).at(1), "Name=com.hox.Zorrun");
    // Nothing else is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(services))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"com.hox.Zorrun.service", "com.hox.Zorrun.service.new"}));
}

TEST_F(ZorrunRegistration, with_a_service_manager_in_the_session_a_user_unit_starts_zorrun) {
    // The user's service manager listens on its socket in the runtime folder.
    const auto runtime = folder / "run";
    std::filesystem::create_directories(runtime / "systemd");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (runtime / "systemd" / "private").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::vector<std::string> env = {"ZOR_REGISTRY=" + (folder / "registry.db").string(),
                                          "XDG_RUNTIME_DIR=" + runtime.string()};
    ASSERT_EQ(run_program(ZORRUN_PATH, {"-RegServer"}, env), 0);
    ::close(listener);
    const std::string program = std::filesystem::canonical(ZORRUN_PATH).string();
    const auto unit = folder / "data" / "systemd" / "user" / "zorrun.service";
    const std::vector<std::string> lines = core_test::read_file_lines(unit);
    for (const std::string& line : {std::string("Type=dbus"), std::string("BusName=com.hox.Zorrun"),
                                    "ExecStart=" + program + " -Embedding"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    const auto service = folder / "data" / "dbus-1" / "services" / "com.hox.Zorrun.service";
    EXPECT_EQ(core_test::read_file_lines(service),
              (std::vector<std::string>{"[D-BUS Service]", "Name=com.hox.Zorrun",
                                        "Exec=" + program + " -Embedding", "SystemdService=zorrun.service"}));
    EXPECT_EQ(run_program(ZORRUN_PATH, {"-UnregServer"}, env), 0);
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_FALSE(std::filesystem::exists(service));
}

using ZorrunLifetime = ZorrunE2E;

TEST_F(ZorrunLifetime, a_started_zorrun_ends_when_a_stock_client_that_called_it_leaves_the_bus) {
    start({.arguments = {"-Embedding"}});
    // A call without a reference, as busctl makes it: the caller holds the server while it is on
    // the bus.
    EXPECT_EQ(client->GetStatus().result, 0);
    {
        BusClient other;
        EXPECT_TRUE(other.GetStatus().ok);
    }
    EXPECT_TRUE(client->GetStatus().ok);
    EXPECT_TRUE(zorrun->running());
    client.reset();
    EXPECT_EQ(zorrun->wait_exit(20s), 0);
}

TEST_F(ZorrunLifetime, a_started_zorrun_stays_while_a_run_is_prepared_or_active_and_ends_after_it) {
    start({.zorsim = {"--default-atom-ms", "300"}, .arguments = {"-Embedding"}});
    initialize();
    ASSERT_EQ(client->PrepareForRun("raw", document(sample_method()), "list", 0, 0, "Tray2:5", 1.0, 0).result,
              1);
    ASSERT_TRUE(wait_for_status(4)) << status();
    // The client goes with the run prepared: Zorrun waits for its start and polls on.
    client.reset();
    EXPECT_TRUE(wait_for_polls(3));
    ASSERT_TRUE(zorrun->running());
    {
        BusClient starter;
        ASSERT_EQ(starter.StartRun().result, 1);
    }
    // The one who started it went too; the run goes on to its end, then Zorrun ends.
    EXPECT_TRUE(wait_until([&] { return sim->executed() == sample_atoms(); }, 60s)) << sim->executed().size();
    EXPECT_EQ(zorrun->wait_exit(30s), 0);
}

TEST_F(ZorrunLifetime, a_started_zorrun_finishes_an_upload_its_client_left_and_ends_after_it) {
    // Paced, the upload at 38400 baud takes a while: long enough for an early end to cut it.
    start({.zorsim = {"--pace"}, .arguments = {"-Embedding"}});
    initialize();
    std::filesystem::remove(folder / "latest_zor.pol");
    ASSERT_TRUE(client->ReloadConfiguration().ok);
    client.reset();  // the caller leaves at once, as a short command-line client does
    EXPECT_EQ(zorrun->wait_exit(90s), 0);
    // The upload ran to its end: the cache holds the instrument's configuration and the line
    // is back at its normal rate.
    const std::vector<std::string> expected = {"SET_BAUD 38400", "GET_CONFIG", "SET_BAUD 9600",
                                               "GET_FW_VERSION"};
    EXPECT_EQ(sent_commands(), expected);
    EXPECT_EQ(core_test::read_file_lines(folder / "latest_zor.pol"),
              core_test::read_file_lines(std::string(ZOR_EXAMPLES_DIR) + "/zor_config.pol"));
    EXPECT_NE(sim->tell("status").find("baud=9600"), std::string::npos) << sim->tell("status");
}

TEST_F(ZorrunLifetime, a_started_zorrun_sends_a_clean_up_its_client_left_and_ends_after_it) {
    start({.arguments = {"-Embedding"}});
    initialize();
    // Reset outside a run only queues the clean-up; it goes out with the next exchange.
    ASSERT_TRUE(client->Reset().ok);
    client.reset();
    EXPECT_EQ(zorrun->wait_exit(60s), 0);
    const std::vector<std::string> executed = sim->executed();
    EXPECT_TRUE(std::find(executed.begin(), executed.end(), "CLEANUP(Wash1,1,1,1,1,1,1,1)") != executed.end())
        << testing::PrintToString(executed);
}

TEST_F(ZorrunLifetime,
       a_started_zorrun_does_not_wait_for_a_job_an_instrument_that_went_silent_cannot_answer) {
    start({.arguments = {"-Embedding"}});
    initialize();
    ASSERT_TRUE(silence_instrument());
    ASSERT_TRUE(client->Reset().ok);
    client.reset();
    // The clean-up is resent until the link gives up; then nothing holds Zorrun any more.
    EXPECT_EQ(zorrun->wait_exit(90s), 0);
}

TEST_F(ZorrunLifetime, an_embedded_zorrun_ends_when_the_last_reference_goes) {
    start({.arguments = {"-Embedding"}});
    const CallResult first = client->CreateInstance();
    ASSERT_TRUE(first.ok) << first.error_message;
    EXPECT_EQ(first.text, "/com/hox/Zorrun/IZor");
    BusClient second;
    ASSERT_TRUE(second.CreateInstance().ok);
    ASSERT_TRUE(client->Release().ok);
    EXPECT_TRUE(zorrun->running());
    EXPECT_EQ(second.GetStatus().result, status_start);
    ASSERT_TRUE(second.Release().ok);
    EXPECT_EQ(zorrun->wait_exit(20s), 0);
}

TEST_F(ZorrunLifetime, a_client_that_dies_releases_its_references) {
    start({.arguments = {"-Embedding"}});
    ASSERT_TRUE(client->CreateInstance().ok);
    client_that_dies_holding_a_reference();
    // The dead client's reference went with its connection; ours still holds the server.
    EXPECT_TRUE(zorrun->running());
    EXPECT_TRUE(client->GetStatus().ok);
    client.reset();  // our connection ends too, without a Release
    EXPECT_EQ(zorrun->wait_exit(20s), 0);
}

TEST_F(ZorrunLifetime, a_zorrun_started_without_switches_outlives_its_clients) {
    start();
    ASSERT_TRUE(client->CreateInstance().ok);
    ASSERT_TRUE(client->Release().ok);
    client_that_dies_holding_a_reference();
    EXPECT_TRUE(client->GetStatus().ok);
    EXPECT_TRUE(zorrun->running());
}

TEST_F(ZorrunLifetime, a_second_zorrun_on_the_bus_ends_saying_that_the_bus_name_is_taken) {
    start();
    InteractionChannel second_channel((folder / "second-ui.sock").string());
    ZorrunProcess second(
        ZORRUN_PATH, {},
        {"ZOR_REGISTRY=" + (folder / "registry.db").string(), "ZOR_COM1=" + sim->link_path().string(),
         "ZOR_TEST_INTERACTION=" + second_channel.path()},
        folder / "second.err");
    EXPECT_EQ(second.wait_exit(20s), 1);
    std::string said;
    for (const auto& line : core_test::read_file_lines(folder / "second.err")) said += line + "\n";
    EXPECT_NE(said.find("the bus name com.hox.Zorrun is owned by another process"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("File exists"), std::string::npos) << said;
    EXPECT_TRUE(zorrun->running());
    EXPECT_TRUE(client->GetStatus().ok);
}

TEST_F(ZorrunLifetime, a_zorrun_ends_when_its_session_bus_goes_away) {
    start();
    initialize();
    client.reset();
    bus.reset();  // the session ends
    EXPECT_EQ(zorrun->wait_exit(20s), 0);
    EXPECT_NE(zorrun_stderr().find("the session bus went away"), std::string::npos) << zorrun_stderr();
}

TEST_F(ZorrunLifetime, killed_in_the_middle_of_a_call_gives_the_client_a_disconnect_error) {
    start();
    initialize();
    sim->tell("silent on");
    CallResult result;
    std::atomic<bool> returned{false};
    std::thread call([&] {
        BusClient own;
        result = own.GetSyringe();
        returned = true;
    });
    // The call is waiting inside Zorrun once the link resends.
    EXPECT_TRUE(wait_until([&] {
        for (const auto& line : sim->transcript())
            if (line.find("# resend") != std::string::npos ||
                line.find("ignored: silent") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_FALSE(returned);
    zorrun->signal(SIGKILL);
    call.join();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_name, "org.freedesktop.DBus.Error.NoReply");
    EXPECT_FALSE(result.error_message.empty());
}

// Through the COM layer of this process: the class is activated from its registration and
// reached through a proxy.
class ZorrunActivation : public ZorrunE2E {
  protected:
    void TearDown() override {
        com::reset_com_state_for_tests();
        ::unsetenv("ZOR_COM1");
        if (sim_for_activation) sim_for_activation->stop();
        ZorrunE2E::TearDown();
    }
    std::unique_ptr<core_test::ZorsimProcess> sim_for_activation;
};

TEST_F(ZorrunActivation, creating_the_class_starts_zorrun_which_ends_with_the_last_release) {
    putils::reg_write_string("Method Folder", folder.string());
    const std::vector<std::string> env = {"ZOR_REGISTRY=" + (folder / "registry.db").string()};
    ASSERT_EQ(run_program(ZORRUN_PATH, {"-RegServer"}, env), 0);
    sim_for_activation =
        std::make_unique<core_test::ZorsimProcess>(folder, std::vector<std::string>{"--syringe", "100ul"});
    ASSERT_TRUE(sim_for_activation->ok());
    // The started server inherits this process's environment.
    ::setenv("ZOR_COM1", sim_for_activation->link_path().c_str(), 1);

    com::ComPtr<izor::IIZor2> driver;
    const com::HRESULT hr = com::co_create_instance(izor::CLSID_IZor, nullptr, com::CLSCTX_LOCAL_SERVER,
                                                    izor::IID_IIZor2, driver.put_void());
    ASSERT_EQ(hr, com::S_OK) << com::hresult_text(hr) << " " << com::last_bus_error();
    const pid_t server = com::bus_name_owner_pid("com.hox.Zorrun");
    ASSERT_GT(server, 0);
    ASSERT_EQ(driver->StartPolling(), com::S_OK);
    com::Bstr syringe;
    ASSERT_EQ(driver->GetSyringe(syringe.put()), com::S_OK);
    EXPECT_EQ(syringe.text(), "100ul");
    std::int32_t uploading = -1;
    ASSERT_EQ(driver->Uploading(&uploading), com::S_OK);
    EXPECT_EQ(uploading, 0);
    // ChooseVials fails and leaves the vials as they were.
    com::BSTR vials = com::bstr_from_text("Tray1:1;");
    std::int32_t chosen = 0;
    EXPECT_EQ(driver->ChooseVials(com::Bstr(std::string("x")).get(), &vials, &chosen), com::E_NOTIMPL);
    EXPECT_EQ(com::text_from_bstr(vials), "Tray1:1;");
    com::sys_free_string(vials);
    driver.reset();
    com::bus_ping();
    EXPECT_TRUE(wait_until([&] { return process_gone(server); }, 20s));
}

}  // namespace
}  // namespace zorrun_test
