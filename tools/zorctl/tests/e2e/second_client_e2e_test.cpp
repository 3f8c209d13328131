// A whole run with zorctl while a second client (the stock busctl) calls ReloadConfiguration,
// SetTrayType, ChangePorts, Initialize or StopRun at random moments, one seed per test: zorctl
// reports the run done only when every atom of the method ran, and no atom runs twice, whatever
// the second client did and when. And an Initialize that leaves Zorrun unable to run (no method
// folder) is no success.
#include <atomic>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "tools/zorctl/tests/e2e/zorctl_fixture.h"

namespace zorctl_test {
namespace {

// The atoms the end of a sample list runs (SL EXIT of the example macros).
const std::vector<std::string> sample_list_end = {"WASH(Wash2,3,)", "MOVE_TO(Wash1,0,)"};

std::map<std::string, int> counts(const std::vector<std::string>& commands) {
    std::map<std::string, int> n;
    for (const std::string& c : commands) ++n[c];
    return n;
}

class ZorctlSecondClient : public ZorctlE2E, public ::testing::WithParamInterface<unsigned> {
  protected:
    // One call of the second client; the name, for the test's record.
    std::string act(std::mt19937& random) {
        const std::string object = "/com/hox/Zorrun/IZor";
        const auto call = [&](const std::string& iface, const std::vector<std::string>& rest) {
            std::vector<std::string> args = {"call", "com.hox.Zorrun", object, "com.hox.Zorrun." + iface};
            args.insert(args.end(), rest.begin(), rest.end());
            const Finished f = busctl(args);
            return f.exit_code == 0 ? std::string(" ok") : " refused: " + f.err;
        };
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
            case 0:
                return "ReloadConfiguration" + call("IIZor2", {"ReloadConfiguration"});
            case 1:
                return "SetTrayType" + call("IIZor2", {"SetTrayType", "ss", "Tray1", "VT96BC"});
            case 2:
                return "ChangePorts" + call("IIZor2", {"ChangePorts", "i", "1"});
            case 3:
                return "Initialize" + call("IIZor", {"Initialize"});
            default:
                return "StopRun" + call("IIZor", {"StopRun"});
        }
    }
};

TEST_P(ZorctlSecondClient, NoRunCutShortIsReportedDoneAndNoAtomRunsTwice) {
    // Atoms long enough for the second client to meet the run at every stage.
    start({"--default-atom-ms", "250"});
    const auto document = make_demo_document();
    Finished run;
    std::atomic<bool> over{false};
    std::thread runner([&] {
        run = zorctl({"run", document.string(), "Tray2:5", "--volume", "1", "--timeout", "100"});
        over = true;
    });
    std::mt19937 random(GetParam());
    std::ostringstream record;
    while (!over) {
        const int pause_ms = std::uniform_int_distribution<int>(100, 1200)(random);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms);
        while (!over && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!over) record << act(random) << "\n";
    }
    runner.join();
    ASSERT_FALSE(run.timed_out);
    // Whatever zorctl said, the instrument must come to rest before the atoms are counted.
    ASSERT_TRUE(wait_until(
        [&] {
            const Finished f = zorctl({"status"});
            return f.out.find("run active: no") != std::string::npos;
        },
        60s));
    const std::vector<std::string> done = executed();
    const std::string story = "seed " + std::to_string(GetParam()) + "\nsecond client:\n" + record.str() +
                              "zorctl " + std::to_string(run.exit_code) + ":\n" + run.out + run.err;
    if (run.exit_code == 0) {
        EXPECT_EQ(done, demo_atoms()) << story;
    } else {
        EXPECT_NE(run.err, "") << story;
    }
    std::map<std::string, int> allowed = counts(demo_atoms());
    for (const std::string& c : sample_list_end) ++allowed[c];
    for (const auto& [command, n] : counts(done))
        EXPECT_LE(n, allowed[command]) << command << " ran " << n << " times\n" << story;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZorctlSecondClient, ::testing::Range(1u, 21u));

using ZorctlInitialize = ZorctlE2E;

TEST_F(ZorctlInitialize, InitializeWithoutAMethodFolderExitsWithTheReason) {
    const Finished removed = run_program(
        {ZORREG_PATH, "delete", "HKCU\\SOFTWARE\\Hox\\Zor\\Task Weaver\\1", "/v", "Method Folder", "/f"},
        environment, 20s);
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    start();
    const Finished f = zorctl({"initialize"});
    EXPECT_EQ(f.exit_code, 1) << f.out << f.err;
    EXPECT_NE(f.err.find("Zorrun is not ready after Initialize (status 0: "), std::string::npos) << f.err;
}

}  // namespace
}  // namespace zorctl_test
