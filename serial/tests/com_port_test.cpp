// The serial port component over real pseudo-terminal pairs: open and settings, data both ways,
// flow control, timers, triggers, closes (also from inside handlers and with a stuck main
// thread), the far end vanishing, port users and the property rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/comm/test_hooks.h"
#include "platform/testing/message_loop.h"
#include "platform/testing/pty_pair.h"
#include "platform/testing/unprivileged_child.h"
#include "serial/com_port.h"
#include "serial/errors.h"
#include "serial/exceptions.h"
#include "serial/win32_dispatcher.h"

namespace serial {
namespace {

namespace comm = platform::comm;
namespace kernel = platform::kernel;
namespace win = platform::window;
using namespace std::chrono_literals;
using zor_testing::PtyPair;
using zor_testing::pump_for;
using zor_testing::pump_until;

// Turns a caught exception into its message text so the tests can compare errors as strings;
// anything not derived from std::exception comes back as "?".
std::string Message(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "?";
    }
}

class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port-unit state is reset before the application exception handler is installed, so the
        // handler set by a previous test can't survive into this one.
        reset_com_port_unit_state_for_tests();
        // Every exception that a port routes to the application is recorded here, so a test can
        // later check that none happened or read the first message.
        com_port_unit_state().application_exception_handler = [this](std::exception_ptr e) {
            errors.push_back(Message(e));
        };
        // Each test needs the pseudo-terminal pair for COM7; if it couldn't be created, the test
        // stops here.
        ASSERT_TRUE(pty.ok());
    }
    void TearDown() override {
        // Devices are closed before the window thread state and the port-unit state are reset, so
        // nothing left open by a failed test still refers to state that has already been cleared.
        comm::test::close_all_devices();
        win::reset_thread_state_for_tests();
        reset_com_port_unit_state_for_tests();
    }
    // The core's settings for its port.
    static void Configure(TSpComPort& port, int com) {
        port.SetComNumber(static_cast<std::uint16_t>(com));
        port.SetBaud(9600);
        port.SetAutoOpen(false);
        port.SetDTR(false);
        port.SetRTS(false);
        // With swfBoth and the default XOn/XOff characters (17 and 19), both of those bytes act as
        // flow control on this port instead of as data.
        port.SetSWFlowOptions(swfBoth);
    }
    // The comm test hooks name a device by its full path, for example "\\\\.\\COM7", while the
    // dispatcher reports only "COM7".
    static std::string DeviceName(int com) { return "\\\\.\\COM" + std::to_string(com); }

    // The fixture's pseudo-terminal pair is bound to this number, and every Configure(port, kCom)
    // call opens its slave side.
    static constexpr int kCom = 7;
    PtyPair pty{kCom};
    std::vector<std::string> errors;
};

// --- opening ---------------------------------------------------------------------------------

TEST_F(PortTest, OpensWithTheSettingsApplied) {
    TSpComPort port;
    Configure(port, kCom);
    // With the default 4096-byte input size under software flow, the full mark is 3072 and the
    // resume mark is 1024, which are three quarters and one quarter of the buffer.
    EXPECT_EQ(port.BufferFull(), 3072);
    EXPECT_EQ(port.BufferResume(), 1024);
    port.SetOpen(true);
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(port.PortState(), psOpen);
    ASSERT_NE(port.Dispatcher(), nullptr);
    EXPECT_EQ(port.Dispatcher()->DeviceName(), "COM7");
    EXPECT_NE(port.NotifyWindow(), 0u);
    EXPECT_EQ(win::class_name(port.NotifyWindow()), kComWindowClass);
    // The baud rate set by Configure must reach the real terminal, so the slave side's speed is
    // read back directly.
    EXPECT_EQ(pty.slave_speed(), B9600);
    TDCB dcb = port.Dispatcher()->DeviceStateCopy();
    EXPECT_TRUE(dcb.xon_xoff_in);
    EXPECT_TRUE(dcb.xon_xoff_out);
    // The device's XOFF limit is the room still free when the full mark is reached: 4096 - 3072 =
    // 1024 bytes.
    EXPECT_EQ(dcb.xoff_limit, 4096 - 3072);
    EXPECT_EQ(dcb.xon_limit, 1024);
    EXPECT_EQ(dcb.data_bits, 8);
    EXPECT_EQ(port.FlowHoldState(), 1);  // software flow on, not holding
    // Changing the baud rate on an open port applies it to the device at once, without a reopen.
    port.SetBaud(38400);
    EXPECT_EQ(pty.slave_speed(), B38400);
    EXPECT_EQ(port.Dispatcher()->LastBaud(), 38400);
    // Line states are read through the test hooks by device path, so the DTR and RTS values set as
    // false in Configure are checked on the device itself.
    auto lines = comm::test::output_lines(DeviceName(kCom));
    ASSERT_TRUE(lines.has_value());
    EXPECT_FALSE(lines->dtr);
    EXPECT_FALSE(lines->rts);
    port.SetOpen(false);
    EXPECT_FALSE(port.Open());
    // Closing drops the dispatcher, so a closed port has none.
    EXPECT_EQ(port.Dispatcher(), nullptr);
}

TEST_F(PortTest, OpeningAHeldPortFailsWithEAlreadyOpen) {
    TSpComPort first;
    Configure(first, kCom);
    first.SetOpen(true);
    TSpComPort second;
    Configure(second, kCom);
    // The second port fails on its own open while the first one holds COM7, and it is left fully
    // closed.
    EXPECT_THROW(second.SetOpen(true), EAlreadyOpen);
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.Dispatcher(), nullptr);
    EXPECT_EQ(second.PortState(), psClosed);
    first.SetOpen(false);
    second.SetOpen(true);  // free again
    EXPECT_TRUE(second.Open());
}

TEST_F(PortTest, ADeviceThisUserMayNotOpenGivesEPermissionDeniedWithTheSystemsReasonAndPath) {
    // The slave device is made unreadable and unwritable for everyone, so an unprivileged open
    // must fail; the mode is put back to 0620 afterwards.
    ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0), 0);
    // The open runs in an unprivileged child process, and the result comes back as one string:
    // "opened", the error code and message, or some other exception.
    const std::string got = zor_testing::in_unprivileged_child([] {
        TSpComPort port;
        Configure(port, kCom);
        try {
            port.SetOpen(true);
            return std::string("opened");
        } catch (const EPermissionDenied& e) {
            return std::to_string(e.ErrorCode) + "|" + e.what();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    });
    ::chmod(pty.slave_path().c_str(), 0620);
    // The message carries the system's own reason and the slave's path after the fixed prefix.
    EXPECT_EQ(got, std::to_string(ecPermissionDenied) + "|ie_Open - permission denied: open " +
                       pty.slave_path() + ": Permission denied");
}

TEST_F(PortTest, ANumberWithoutADeviceGivesEBadId) {
    ::setenv("ZOR_COM9", "/dev/pts/zor-no-such-device", 1);
    TSpComPort port;
    Configure(port, 9);
    try {
        port.SetOpen(true);
        FAIL() << "opened a missing device";
    } catch (const EBadId& e) {
        EXPECT_EQ(e.ErrorCode, ecBadId);
        EXPECT_STREQ(e.what(), "ie_BadId - Specified comport doesn't exist");
    }
    EXPECT_EQ(port.Dispatcher(), nullptr);
    ::unsetenv("ZOR_COM9");
}

TEST_F(PortTest, PortZeroWithoutPromptGivesENoPortSelected) {
    TSpComPort port;
    // Port number 0 with prompting turned off leaves no port to open.
    port.SetPromptForPort(false);
    EXPECT_THROW(port.SetOpen(true), ENoPortSelected);
    EXPECT_EQ(port.Dispatcher(), nullptr);
    EXPECT_FALSE(port.Open());
}

TEST_F(PortTest, UsingAClosedPortRaisesOrOpensIt) {
    TSpComPort port;
    Configure(port, kCom);
    // While AutoOpen is false, reads, writes and clears on a closed port raise ECommNotOpen
    // instead of opening it.
    EXPECT_THROW(port.ReadChar(), ECommNotOpen);
    EXPECT_THROW(port.WriteText("x"), ECommNotOpen);
    EXPECT_THROW(port.ClearInput(), ECommNotOpen);
    port.SetAutoOpen(true);
    port.ClearInput();  // opens first
    EXPECT_TRUE(port.Open());
    // After the implicit open nothing has arrived yet, so reading a character raises
    // EBufferIsEmpty.
    EXPECT_THROW(port.ReadChar(), EBufferIsEmpty);
}

// --- data ------------------------------------------------------------------------------------

TEST_F(PortTest, WrittenTextArrivesAtTheFarEnd) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetOpen(true);
    port.WriteText("GET_STAT\r");
    EXPECT_EQ(pty.read_exactly(9), "GET_STAT\r");
    std::string big(4000, 'w');
    port.WriteText(big);
    // A 4000-byte write is accepted whole and read back byte for byte at the far end.
    EXPECT_EQ(pty.read_exactly(4000).size(), 4000u);
    // A 5000-byte write raises EOutputBufferTooSmall, whereas the 4000-byte one above fit.
    EXPECT_THROW(port.WriteText(std::string(5000, 'x')), EOutputBufferTooSmall);
}

TEST_F(PortTest, BurstsFromTheFarEndArriveInOrderOnTheMainThread) {
    TSpComPort port;
    Configure(port, kCom);
    std::string received;
    bool off_main = false;
    // The handler compares its own thread with this one to prove that notifications are delivered
    // on the thread that pumps messages.
    auto main = kernel::current_thread_id();
    std::vector<std::uint16_t> counts;
    port.SetOnTriggerAvail([&](TSpCustomComPort& cp, std::uint16_t count) {
        if (kernel::current_thread_id() != main) off_main = true;
        counts.push_back(count);
        // The handler reads exactly as many bytes as it was told are available, so every
        // notification drains the buffer.
        for (unsigned i = 0; i < count; ++i) received.push_back(cp.ReadChar());
    });
    port.SetOpen(true);

    // Bytes 0..255 except the two flow characters, in bursts of 1 to 8,192.
    std::mt19937 rng(7);
    std::string sent;
    // The sizes straddle 256, 4096 and 8192 and end with a small burst after a large one, which
    // exercises wrap-around and partial reads.
    const std::size_t sizes[] = {1,    2,    3,    17,   64,   255, 256,  257, 1000,
                                 4095, 4096, 4097, 8191, 8192, 1,   8192, 33};
    std::vector<std::string> bursts;
    for (std::size_t size : sizes) {
        std::string burst;
        while (burst.size() < size) {
            char c = static_cast<char>(rng() & 0xFF);
            // Bytes 17 and 19 are the XON and XOFF characters under swfBoth; sending them would
            // hold or release output rather than arrive as data.
            if (c == 17 || c == 19) continue;
            burst.push_back(c);
        }
        bursts.push_back(burst);
        sent += burst;
    }
    std::atomic<bool> writer_ok{true};
    // The far end writes from a separate thread so that this thread stays free to pump the
    // messages that deliver the data.
    std::thread writer([&] {
        for (auto& burst : bursts)
            if (!pty.write_all(burst, 20s)) writer_ok = false;
    });
    // The handler only runs while messages are pumped, so this loop both drives delivery and waits
    // for it.
    bool all = pump_until([&] { return received.size() >= sent.size(); }, 30s);
    writer.join();
    EXPECT_TRUE(writer_ok.load());
    ASSERT_TRUE(all) << received.size() << " of " << sent.size();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "bytes out of order or changed";
    EXPECT_FALSE(off_main);
    // No single notification reports more than the ring holds.
    for (auto c : counts) EXPECT_LE(c, kRingSize);
    pump_for(100ms);
    // After another 100 ms of pumping the total hasn't grown, so no byte was delivered twice.
    EXPECT_EQ(received.size(), sent.size());  // nothing twice
}

TEST_F(PortTest, AHandlerThatLeavesBytesUnreadGetsThemWithTheNextArrival) {
    TSpComPort port;
    Configure(port, kCom);
    std::vector<std::uint16_t> counts;
    std::string got;
    port.SetOnTriggerAvail([&](TSpCustomComPort& cp, std::uint16_t count) {
        counts.push_back(count);
        // Only one byte is read per notification, leaving the rest in the buffer on purpose.
        got.push_back(cp.ReadChar());  // one only
    });
    port.SetOpen(true);
    pty.write_all("abcde");
    ASSERT_TRUE(pump_until([&] { return !counts.empty(); }));
    pump_for(200ms);  // every arrival gives one notification, and nothing comes without one
    std::size_t k = counts.size();
    ASSERT_LE(k, 5u);
    // Each earlier notification consumed one byte, so the last count is what remains: with k = 2
    // the counts end in 4, and with k = 1 the single count is 5.
    EXPECT_EQ(counts.back(), 5 - (k - 1));
    pty.write_all("f");
    ASSERT_TRUE(pump_until([&] { return counts.size() == k + 1; }));
    // The next count is the leftover bytes plus the new one: with k = 2, 4 - 1 = 3 are left and
    // 'f' makes 6 - 2 = 4.
    EXPECT_EQ(counts.back(), 6 - k);  // the bytes left unread, with the new one
    // One byte was read per notification, so got holds the first k + 1 letters in their order.
    EXPECT_EQ(got, std::string("abcdef").substr(0, k + 1));
}

TEST_F(PortTest, OnTriggerSeesEveryNotification) {
    TSpComPort port;
    Configure(port, kCom);
    std::vector<std::array<std::uint16_t, 3>> seen;
    port.SetOnTrigger([&](TSpCustomComPort& cp, std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
        seen.push_back({msg, handle, data});
        if (msg == APW_TRIGGERAVAIL)
            for (unsigned i = 0; i < handle; ++i) cp.ReadChar();
    });
    port.SetOpen(true);
    std::uint16_t t = port.NewTimerTrigger();
    // A one-tick timer makes sure that at least one timer notice reaches the same handler
    // alongside the data notice.
    port.ArmTimerTrigger(t, 1, true);
    pty.write_all("xyz");
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 2; }));
    bool avail = false, timer = false;
    for (auto& s : seen) {
        if (s[0] == APW_TRIGGERAVAIL) {
            avail = true;
            EXPECT_EQ(s[1], s[2]);  // both carry the count
        }
        if (s[0] == APW_TRIGGERTIMER) {
            timer = true;
            // For a timer notice the handle argument is the timer's own handle.
            EXPECT_EQ(s[1], t);
        }
    }
    EXPECT_TRUE(avail);
    EXPECT_TRUE(timer);
}

// --- flow control ------------------------------------------------------------------------------

TEST_F(PortTest, XoffHoldsOutputAndXonResumesIt) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetOpen(true);
    // An XOFF byte from the far end holds this port's output; the test then waits until the hold
    // state reads 5.
    pty.write_all(std::string(1, '\x13'));
    ASSERT_TRUE(pump_until([&] { return port.FlowHoldState() == 5; }));
    port.WriteText("held back");
    // Output written during the hold must not reach the far end within 200 ms.
    EXPECT_EQ(pty.read_available(200ms), "");
    pty.write_all(std::string(1, '\x11'));
    // XON brings the hold state back to 1, and the queued text then goes out.
    ASSERT_TRUE(pump_until([&] { return port.FlowHoldState() == 1; }));
    EXPECT_EQ(pty.read_exactly(9), "held back");
}

TEST_F(PortTest, ARateChangeWhileOutputIsHeldByXoffDoesNotWaitForTheHold) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetOpen(true);
    pty.write_all(std::string(1, '\x13'));
    ASSERT_TRUE(pump_until([&] { return port.FlowHoldState() == 5; }));
    port.WriteText("held back");
    const auto start = std::chrono::steady_clock::now();
    // Setting the baud rate while output is held must return without waiting for the hold to end.
    port.SetBaud(38400);
    // A drain that waited for the hold would take its full ten seconds; half of that is far
    // beyond any scheduling delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(pty.slave_speed(), B38400);
    pty.write_all(std::string(1, '\x11'));
    // The text queued before the rate change survives it and is sent once XON arrives.
    EXPECT_EQ(pty.read_exactly(9), "held back");
}

TEST_F(PortTest, SoftwareFlowOffReleasesAHold) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetOpen(true);
    pty.write_all(std::string(1, '\x13'));
    ASSERT_TRUE(pump_until([&] { return port.FlowHoldState() == 5; }));
    port.WriteText("go");
    // Turning software flow off clears the hold state to 0 and releases the held output.
    port.SetSWFlowOptions(swfNone);
    EXPECT_EQ(port.FlowHoldState(), 0);
    EXPECT_EQ(pty.read_exactly(2), "go");
}

// --- timers ----------------------------------------------------------------------------------

TEST_F(PortTest, TimerTriggersFireWithoutAnyDeviceTraffic) {
    TSpComPort port;
    Configure(port, kCom);
    int fired = 0;
    std::uint16_t last = 0;
    port.SetOnTriggerTimer([&](TSpCustomComPort&, std::uint16_t handle) {
        ++fired;
        last = handle;
    });
    port.SetOpen(true);
    std::uint16_t t = port.NewTimerTrigger();
    // Timer trigger handles are multiples of 8.
    EXPECT_EQ(t % 8, 0);
    port.ArmTimerTrigger(t, 2, true);
    ASSERT_TRUE(pump_until([&] { return fired == 1; }));
    EXPECT_EQ(last, t);
    pump_for(300ms);
    EXPECT_EQ(fired, 1);               // one-shot
    port.ArmTimerTrigger(t, 0, true);  // the same 2 ticks again
    ASSERT_TRUE(pump_until([&] { return fired == 2; }));
    // A multiple of 8 that was never issued is rejected as a bad trigger handle.
    EXPECT_THROW(port.ArmTimerTrigger(static_cast<std::uint16_t>(t + 8), 1, true), EBadTriggerHandle);
    // The timers fired with no device events at all, so time-outs don't depend on traffic on the
    // line.
    EXPECT_EQ(dynamic_cast<TSpWin32Dispatcher*>(port.Dispatcher())->DeviceEventCount(), 0u);
}

TEST_F(PortTest, ATimerKeepsHandleTicksAndArmingAcrossCloseReopenAndPortChange) {
    // A second pseudo-terminal pair provides COM8 for the port change.
    PtyPair other(8);
    ASSERT_TRUE(other.ok());
    TSpComPort port;
    Configure(port, kCom);
    port.SetOnTriggerTimer([](TSpCustomComPort&, std::uint16_t) {});
    port.SetOpen(true);
    std::uint16_t t = port.NewTimerTrigger();
    // A long tick count keeps the timer armed throughout the test, so its state can be read before
    // it fires.
    port.ArmTimerTrigger(t, 1000, true);
    port.SetOpen(false);
    port.SetOpen(true);
    // After close and reopen the new dispatcher still holds the same timer handle, its ticks and
    // its armed state.
    auto timers = port.Dispatcher()->TimerTriggers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].tHandle, t);
    EXPECT_EQ(timers[0].tTicks, 1000);
    EXPECT_TRUE(timers[0].tActive);
    // Renumbering an open port reopens it on the new device, and the timer moves with it.
    port.SetComNumber(8);
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(port.Dispatcher()->DeviceName(), "COM8");
    timers = port.Dispatcher()->TimerTriggers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].tHandle, t);
    EXPECT_TRUE(timers[0].tActive);
}

// --- closing ---------------------------------------------------------------------------------

TEST_F(PortTest, ClosingWithOutputQueuedDiscardsIt) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetOpen(true);
    // The XOFF hold keeps the 4000 bytes queued, so the close has output it must discard.
    pty.write_all(std::string(1, '\x13'));
    ASSERT_TRUE(pump_until([&] { return port.FlowHoldState() == 5; }));
    port.WriteText(std::string(4000, 'Z'));
    auto start = std::chrono::steady_clock::now();
    port.SetOpen(false);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(port.Open());
    EXPECT_LT(took, 15s);  // a hang guard; the close waits at most 5 s for the output thread
    std::string after = pty.read_available(200ms);
    // None of the queued bytes reaches the far end after the close.
    EXPECT_EQ(after.find('Z'), std::string::npos);
}

TEST_F(PortTest, ClosingFromInsideOnTriggerAvailFinishesLater) {
    TSpComPort port;
    Configure(port, kCom);
    bool closed_notice = false;
    bool open_after_close_call = false;
    int avails = 0;
    port.OnPortClose = [&](platform::forms::Component&) { closed_notice = true; };
    port.SetOnTriggerAvail([&](TSpCustomComPort& cp, std::uint16_t count) {
        ++avails;
        for (unsigned i = 0; i < count; ++i) cp.ReadChar();
        // A close requested inside a handler doesn't finish at once: Open() stays true and the
        // state is psClosing until the handler has returned.
        cp.SetOpen(false);
        open_after_close_call = cp.Open();
        EXPECT_TRUE(closed_notice);  // OnPortClose runs at once
        EXPECT_EQ(cp.PortState(), psClosing);
        // Reads during a pending close return '\0' instead of raising.
        EXPECT_EQ(cp.ReadChar(), '\0');  // nothing while closing
    });
    port.SetOpen(true);
    auto* dispatcher = dynamic_cast<TSpWin32Dispatcher*>(port.Dispatcher());
    ASSERT_NE(dispatcher, nullptr);
    pty.write_all("bye");
    ASSERT_TRUE(pump_until([&] { return avails == 1; }));
    EXPECT_TRUE(open_after_close_call);
    // The deferred close completes once messages are pumped after the handler has returned.
    ASSERT_TRUE(pump_until([&] { return !port.Open(); }));
    EXPECT_EQ(port.PortState(), psClosed);
    EXPECT_EQ(port.Dispatcher(), nullptr);
    // Completing the close also destroys the notification window.
    EXPECT_EQ(port.NotifyWindow(), 0u);
    EXPECT_EQ(avails, 1);
    EXPECT_TRUE(errors.empty());
    // Usable again afterwards.
    port.SetOnTriggerAvail({});
    port.SetOpen(true);
    EXPECT_TRUE(port.Open());
}

TEST_F(PortTest, AReopenFromInsideAHandlerKeepsTheArmedTimer) {
    PtyPair other(8);
    ASSERT_TRUE(other.ok());
    TSpComPort port;
    Configure(port, kCom);
    std::uint16_t timer = 0;
    int timer_fired = 0;
    bool changed = false;
    std::string second_port_data;
    port.SetOnTriggerTimer([&](TSpCustomComPort&, std::uint16_t) { ++timer_fired; });
    port.SetOnTriggerAvail([&](TSpCustomComPort& cp, std::uint16_t count) {
        std::string got;
        for (unsigned i = 0; i < count; ++i) got.push_back(cp.ReadChar());
        if (!changed) {
            changed = true;
            // What the core does when the user changes ports: close, renumber, open, go on.
            cp.SetOpen(false);
            cp.SetComNumber(8);
            cp.SetOpen(true);
            // A timer armed while the port is closing still fires after the reopen on COM8.
            cp.ArmTimerTrigger(timer, 2, true);
            cp.WriteText("lost");  // while closing: nothing
        } else {
            second_port_data += got;
        }
    });
    port.SetOpen(true);
    timer = port.NewTimerTrigger();
    pty.write_all("change");
    // The test waits until the deferred close and reopen have both finished and the port is open
    // again.
    ASSERT_TRUE(pump_until([&] { return changed && port.PortState() == psOpen; }));
    EXPECT_EQ(port.ComNumber(), 8);
    EXPECT_EQ(port.Dispatcher()->DeviceName(), "COM8");
    ASSERT_TRUE(pump_until([&] { return timer_fired == 1; }));
    other.write_all("on eight");
    ASSERT_TRUE(pump_until([&] { return second_port_data == "on eight"; }));
    // Neither the word written during the close nor anything else ever reaches the old device.
    EXPECT_EQ(pty.read_available(100ms), "");
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PortTest, TheFarEndVanishingIsReportedAndNeverHangs) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetOnTriggerAvail([](TSpCustomComPort& cp, std::uint16_t count) {
        for (unsigned i = 0; i < count; ++i) cp.ReadChar();
    });
    port.SetOpen(true);
    // Closing the master side makes the device vanish under the open port.
    pty.close_master();
    ASSERT_TRUE(pump_until([&] { return port.DeviceLost(); }));
    try {
        port.WriteText("anyone?");
        ADD_FAILURE() << "a write to a device that has gone succeeded";
    } catch (const EInOutError& e) {
        // A write to a lost device raises EInOutError carrying the comm layer's device_failure
        // code.
        EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(comm::error::device_failure)) << e.what();
    }
    int fired = 0;
    port.SetOnTriggerTimer([&](TSpCustomComPort&, std::uint16_t) { ++fired; });
    std::uint16_t t = port.NewTimerTrigger();
    port.ArmTimerTrigger(t, 1, true);
    ASSERT_TRUE(pump_until([&] { return fired == 1; }));  // the session's time-outs go on
    port.SetOpen(false);
    // A close that meets a notification on its way to this thread finishes once it is served.
    EXPECT_TRUE(pump_until([&] { return !port.Open(); }));
}

// A line lost as the port's threads start (a cable pulled during the open): the comm-event
// thread ends at once, before the others have begun.
class LostAsThreadsStart : public TSpWin32Dispatcher {
  public:
    // The dispatcher is replaced so that the line is lost after the device opens but before its
    // threads start.
    LostAsThreadsStart(TSpBaseComponent* owner, PtyPair& pty, std::atomic<bool>& lost)
        : TSpWin32Dispatcher(owner), pty_(pty), lost_(lost) {}
    void StartThreads() override {
        pty_.close_master();
        // A zero-byte write reporting disconnected shows that the loss has reached the device;
        // lost records whether that happened before the base threads were started.
        lost_ = zor_testing::wait_until([this] {
            return comm::write(DeviceHandle(), nullptr, 0, 0ms).status == comm::Status::disconnected;
        });
        TSpWin32Dispatcher::StartThreads();
    }

  private:
    PtyPair& pty_;
    std::atomic<bool>& lost_;
};

TEST_F(PortTest, ALineLostAsItOpensNeverHangsThePort) {
    // The port lives on a thread of its own, so that a hang fails the test instead of holding it
    // up for good.
    std::atomic<bool> lost{false};
    std::atomic<bool> ended{false};
    // The port is created and destroyed inside this thread so that ended is only set once its
    // destructor has returned.
    std::thread owner([&] {
        {
            TSpComPort port;
            Configure(port, kCom);
            // The factory makes the port use the dispatcher above instead of the standard one.
            port.DispatcherFactory = [&](TSpCustomComPort& p) {
                return std::make_unique<LostAsThreadsStart>(&p, pty, lost);
            };
            try {
                port.SetOpen(true);  // may fail on the lost line: the point is that it ends
            } catch (const std::exception&) {
            }
            port.SetOpen(false);
            pump_until([&] { return !port.Open(); });
        }
        ended = true;
    });
    bool done = zor_testing::wait_until([&] { return ended.load(); });
    EXPECT_TRUE(lost.load()) << "the line was not lost before the threads started";
    if (done) {
        owner.join();
    } else {
        ADD_FAILURE() << "the port on a line lost at the open never finished with it";
        // A thread stuck for good can't be joined, so it is detached and the failure is reported
        // instead.
        owner.detach();  // stuck for good: left behind rather than waited for
    }
}

TEST_F(PortTest, AStuckMainThreadDelaysButDoesNotLoseOrWedge) {
    TSpComPort port;
    Configure(port, kCom);
    std::string received;
    port.SetOnTriggerAvail([&](TSpCustomComPort& cp, std::uint16_t count) {
        for (unsigned i = 0; i < count; ++i) received.push_back(cp.ReadChar());
    });
    port.SetOpen(true);
    pty.write_all("abc");
    std::this_thread::sleep_for(3500ms);                         // longer than the 3,000-ms send: it gives up
    // Notifications aren't lost while the main thread is busy; once pumping resumes, all three
    // bytes are delivered.
    ASSERT_TRUE(pump_until([&] { return received == "abc"; }));  // offered again
    // A close while a notification waits for the main thread still completes.
    pty.write_all("def");
    // The pause gives the "def" notification time to be on its way to the main thread before the
    // close is requested.
    std::this_thread::sleep_for(200ms);
    port.SetOpen(false);
    ASSERT_TRUE(pump_until([&] { return !port.Open(); }));
    EXPECT_EQ(port.Dispatcher(), nullptr);
}

// --- triggers through the comm layer's test hooks ----------------------------------------------

TEST_F(PortTest, StatusTriggersFireFromModemLinesLineErrorsBreaksAndOutput) {
    TSpComPort port;
    Configure(port, kCom);
    int modem = 0, out_sent = 0, statuses = 0;
    std::vector<std::pair<std::uint16_t, bool>> line_errors;
    // The general status handler counts every status trigger that fires, whatever its kind.
    port.SetOnTriggerStatus([&](TSpCustomComPort&, std::uint16_t) { ++statuses; });
    port.SetOnTriggerModemStatus([&](platform::forms::Component&) { ++modem; });
    port.SetOnTriggerLineError(
        [&](TSpCustomComPort&, std::uint16_t error, bool brk) { line_errors.emplace_back(error, brk); });
    port.SetOnTriggerOutSent([&](platform::forms::Component&) { ++out_sent; });
    port.SetOpen(true);
    std::string name = DeviceName(kCom);

    std::uint16_t m = port.AddStatusTrigger(stModem);
    // The low three bits of a status trigger handle carry its kind.
    EXPECT_EQ(m & 7, stModem);
    port.SetStatusTrigger(m, msCts, true);
    // Only DSR and DCD are raised, so CTS drops; the hook returns a false value on success.
    ASSERT_FALSE(comm::test::set_modem_lines(name, comm::modem::dsr | comm::modem::dcd));  // CTS drops
    ASSERT_TRUE(pump_until([&] { return modem == 1; }));
    EXPECT_EQ(port.ModemStatus() & msCts, 0);

    std::uint16_t l = port.AddStatusTrigger(stLine);
    port.SetStatusTrigger(l, leFraming | leBreak, true);
    ASSERT_FALSE(comm::test::raise_line_error(name, comm::line_errors::framing));
    ASSERT_TRUE(pump_until([&] { return line_errors.size() == 1; }));
    EXPECT_EQ(line_errors[0].first, leFramingKind);
    EXPECT_FALSE(line_errors[0].second);
    // The same mask is set again after the framing error fired, before the break is raised.
    port.SetStatusTrigger(l, leFraming | leBreak, true);
    ASSERT_FALSE(comm::test::raise_break(name));
    ASSERT_TRUE(pump_until([&] { return line_errors.size() == 2; }));
    EXPECT_TRUE(line_errors[1].second);

    std::uint16_t s = port.AddStatusTrigger(stOutSent);
    port.SetStatusTrigger(s, 0, true);
    port.WriteText("x");
    ASSERT_TRUE(pump_until([&] { return out_sent == 1; }));
    // Four status triggers fired: modem, framing, break and output sent.
    EXPECT_EQ(statuses, 4);
    port.RemoveTrigger(s);
    // A removed handle is no longer valid, so removing it a second time raises.
    EXPECT_THROW(port.RemoveTrigger(s), EBadTriggerHandle);
}

TEST_F(PortTest, DataTriggersFireWhenTheirStringArrives) {
    TSpComPort port;
    Configure(port, kCom);
    std::vector<std::uint16_t> data;
    std::string avail;
    port.SetOnTriggerData([&](TSpCustomComPort&, std::uint16_t handle) { data.push_back(handle); });
    port.SetOnTriggerAvail([&](TSpCustomComPort& cp, std::uint16_t count) {
        for (unsigned i = 0; i < count; ++i) avail.push_back(cp.ReadChar());
    });
    port.SetOpen(true);
    // The lowercase trigger string matches the uppercase "OK\r" in the data with the flag set to
    // true.
    std::uint16_t h = port.AddDataTrigger("ok\r", true);
    pty.write_all("xOK\rrest");
    // A data trigger doesn't consume bytes: all eight still arrive through the available notices.
    ASSERT_TRUE(pump_until([&] { return !data.empty() && avail.size() == 8; }));
    EXPECT_EQ(data[0], h);
    EXPECT_EQ(avail, "xOK\rrest");
}

// --- port users and notices ---------------------------------------------------------------------

TEST_F(PortTest, PortUsersGetOpenClosingAndClosedNotices) {
    std::vector<std::uint32_t> window_notices, callback_notices;
    win::Handle user =
        win::create_window("PortUser", 0, [&](win::Handle, std::uint32_t msg, win::WParam, win::LParam) {
            // Only port notices in the range from APW_PORTOPEN to APW_CLOSEPENDING are recorded.
            if (msg >= APW_PORTOPEN && msg <= APW_CLOSEPENDING) window_notices.push_back(msg);
            return win::Result{0};
        });
    TSpComPort port;
    Configure(port, kCom);
    std::uint32_t w = port.RegisterUser(user, true);
    port.RegisterUserCallback(
        [&](TSpCustomComPort&, std::uint32_t notice, void*) { callback_notices.push_back(notice); }, nullptr,
        false);
    int opened = 0;
    port.OnPortOpen = [&](platform::forms::Component&) { ++opened; };
    port.SetOpen(true);
    port.SetOpen(false);
    EXPECT_EQ(opened, 1);
    // The window user, registered with true, also receives APW_CLOSEPENDING, between the open and
    // close notices.
    EXPECT_EQ(window_notices, (std::vector<std::uint32_t>{APW_PORTOPEN, APW_CLOSEPENDING, APW_PORTCLOSE}));
    // The callback user, registered with false, receives only the open and close notices.
    EXPECT_EQ(callback_notices, (std::vector<std::uint32_t>{APW_PORTOPEN, APW_PORTCLOSE}));
    port.DeregisterUser(w);
    port.SetOpen(true);
    // After deregistering, the reopen sends this window nothing further.
    EXPECT_EQ(window_notices.size(), 3u);
}

TEST_F(PortTest, TheWindowProcedureIgnoresWhatIsNotItsOwn) {
    TSpComPort port;
    Configure(port, kCom);
    int avails = 0;
    port.SetOnTriggerAvail([&](TSpCustomComPort&, std::uint16_t) { ++avails; });
    port.SetOpen(true);
    win::Handle w = port.NotifyWindow();
    // The high 16 bits carry a dispatcher handle; 0x7FFF belongs to no dispatcher of this port, so
    // the notice is ignored.
    win::LParam foreign = static_cast<win::LParam>(0x7FFFu << 16);
    EXPECT_EQ(TSpCustomComPort::PortWindowProc(w, APW_TRIGGERAVAIL, 1, foreign), 0);
    // A message this procedure doesn't handle returns 0 and calls no handler.
    EXPECT_EQ(TSpCustomComPort::PortWindowProc(w, 0x7E05, 1, 0), 0);
    EXPECT_EQ(avails, 0);
    // A notice carrying this port's own dispatcher handle in the high 16 bits reaches the handler,
    // even with a count of 0.
    win::LParam own = static_cast<win::LParam>(static_cast<std::uint32_t>(port.Dispatcher()->Handle()) << 16);
    TSpCustomComPort::PortWindowProc(w, APW_TRIGGERAVAIL, 0, own);
    EXPECT_EQ(avails, 1);
}

TEST_F(PortTest, AnExceptionInAHandlerGoesToTheApplication) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetOnTriggerAvail([](TSpCustomComPort& cp, std::uint16_t count) {
        // The extra read raises EBufferIsEmpty inside the handler; that exception is passed to the
        // application handler and the port stays open.
        for (unsigned i = 0; i <= count; ++i) cp.ReadChar();  // one too many
    });
    port.SetOpen(true);
    pty.write_all("q");
    ASSERT_TRUE(pump_until([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], "Buffer is empty");
    EXPECT_TRUE(port.Open());
}

// --- properties ----------------------------------------------------------------------------------

TEST(PortProperties, DefaultsAndDerivedFlowLimits) {
    TSpComPort port;
    EXPECT_EQ(port.ComNumber(), 0);
    EXPECT_EQ(port.Baud(), 19200);
    EXPECT_TRUE(port.PromptForPort());
    EXPECT_EQ(port.InSize(), 4096);
    EXPECT_TRUE(port.AutoOpen());
    EXPECT_TRUE(port.DTR());
    EXPECT_TRUE(port.RTS());
    EXPECT_EQ(port.XOnChar(), 17);
    EXPECT_EQ(port.XOffChar(), 19);
    EXPECT_EQ(port.TraceName(), "SERIAL.TRC");
    EXPECT_EQ(port.LogName(), "SERIAL.LOG");
    EXPECT_EQ(port.TraceSize(), 10000u);
    EXPECT_EQ(port.CommNotificationLevel(), 10);
    EXPECT_EQ(port.TapiMode(), tmAuto);
    EXPECT_EQ(port.AvailThreshold(), 1);
    EXPECT_EQ(port.Version(), "v4.03");
    EXPECT_TRUE(port.UseMSRShadow());
    port.SetUseMSRShadow(false);
    // Turning the MSR shadow off is ignored; it stays on.
    EXPECT_TRUE(port.UseMSRShadow());

    port.SetSWFlowOptions(swfBoth);
    EXPECT_EQ(port.BufferFull(), 3072);
    EXPECT_EQ(port.BufferResume(), 1024);
    TSpComPort hw;
    hw.SetHWFlowOptions({hwfUseRTS});
    // Under RTS hardware flow the marks are 3686 and 409, which match 90% and 10% of 4096 rounded
    // down.
    EXPECT_EQ(hw.BufferFull(), 3686);
    EXPECT_EQ(hw.BufferResume(), 409);
    TSpComPort full;
    full.SetBufferFull(5000);
    // A full mark above the allowed range is clamped to 3686.
    EXPECT_EQ(full.BufferFull(), 3686);
    TSpComPort resume;
    resume.SetSWFlowOptions(swfBoth);
    resume.SetBufferResume(4000);
    // A resume mark that is too large comes back as 307.
    EXPECT_EQ(resume.BufferResume(), 307);
    port.SetTracing(tlDump);
    // Asking for dump tracing on a closed port leaves tracing off.
    EXPECT_EQ(port.Tracing(), tlOff);
    port.SetTraceSize(5'000'000);
    EXPECT_EQ(port.TraceSize(), kMaxTraceEntries);
    port.SetLogSize(20'000'000);
    EXPECT_EQ(port.LogSize(), kMaxLogBytes);
    port.SetRS485Mode(true);
    // RS-485 mode turns RTS off, and on the hardware-flow port it removes RTS from the flow
    // options.
    EXPECT_FALSE(port.RTS());
    hw.SetRS485Mode(true);
    EXPECT_FALSE(hw.HWFlowOptions().has(hwfUseRTS));
    port.SetDeviceLayer(dlWinsock);
    // Winsock isn't supported here, so the device layer stays Win32.
    EXPECT_EQ(port.DeviceLayer(), dlWin32);  // not supported here
}

TEST_F(PortTest, DtrStaysUnderHardwareFlowControl) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetDTR(true);
    port.SetHWFlowOptions({hwfUseDTR});
    port.SetOpen(true);
    // While DTR is used for hardware flow, setting it false is ignored and the line stays with the
    // flow control.
    port.SetDTR(false);
    EXPECT_TRUE(port.DTR());
    EXPECT_TRUE(port.Dispatcher()->DTRUnderFlow());
    port.SetHWFlowOptions({});
    // Once hardware flow is cleared, DTR can be turned off again.
    port.SetDTR(false);
    EXPECT_FALSE(port.DTR());
}

TEST_F(PortTest, LoadingStoresOpenAndLoadedOpens) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetLoading(true);
    // While loading, opening only records the request; the real open waits for Loaded().
    port.SetOpen(true);
    EXPECT_EQ(port.Dispatcher(), nullptr);
    // While loading, CheckResult hands the code back instead of raising.
    EXPECT_EQ(CheckResult(&port, ecBadId), ecBadId);  // nothing raised while loading
    port.SetLoading(false);
    port.Loaded();
    EXPECT_TRUE(port.Open());
    EXPECT_NE(port.Dispatcher(), nullptr);

    TSpComPort copy;
    // Assign copies the settings but not the open state, and marks the copy as having a restore
    // pending.
    copy.Assign(port);
    EXPECT_FALSE(copy.Open());
    EXPECT_EQ(copy.ComNumber(), kCom);
    EXPECT_EQ(copy.SWFlowOptions(), swfBoth);
    EXPECT_TRUE(copy.RestorePending());
}

TEST_F(PortTest, TracingAndLoggingDumpOnClose) {
    // The process id keeps the folder apart from runs happening at the same time.
    auto folder = std::filesystem::temp_directory_path() / ("zor_port_trace_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    TSpComPort port;
    Configure(port, kCom);
    port.SetTraceName((folder / "port.trc").string());
    port.SetLogName((folder / "port.log").string());
    port.SetTraceHex(false);
    port.SetOpen(true);
    port.SetTracing(tlOn);
    port.SetLogging(tlOn);
    EXPECT_EQ(port.Tracing(), tlOn);
    port.WriteText("AB");
    port.SetTracing(tlPause);
    EXPECT_EQ(port.Tracing(), tlPause);
    // While tracing is paused, writes aren't recorded, so "CD" must be absent from the trace.
    port.WriteText("CD");  // not traced while paused
    port.SetTracing(tlOn);
    // Closing writes the trace and log files and turns tracing off.
    port.SetOpen(false);  // dumps both
    EXPECT_EQ(port.Tracing(), tlOff);
    std::ifstream trace(folder / "port.trc", std::ios::binary);
    std::stringstream text;
    text << trace.rdbuf();
    EXPECT_NE(text.str().find("Transmit: "), std::string::npos);
    EXPECT_NE(text.str().find("AB"), std::string::npos);
    EXPECT_EQ(text.str().find("CD"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "port.log"));
    std::filesystem::remove_all(folder);
}

TEST_F(PortTest, WithoutTheRingEndedEventTheCommThreadFallsBack) {
    dispatcher_unit_state().nt_family = false;  // the older platform asks for event 0x2000 first
    TSpComPort port;
    Configure(port, kCom);
    std::string got;
    port.SetOnTriggerAvail([&](TSpCustomComPort& cp, std::uint16_t count) {
        for (unsigned i = 0; i < count; ++i) got.push_back(cp.ReadChar());
    });
    port.SetOpen(true);
    auto* d = dynamic_cast<TSpWin32Dispatcher*>(port.Dispatcher());
    // The event mask falls back to the default once the first request fails, and data then arrives
    // through device events.
    ASSERT_TRUE(pump_until([&] { return d->EventMask() == kDefaultEventMask; }));
    pty.write_all("after");
    ASSERT_TRUE(pump_until([&] { return got == "after"; }));
    EXPECT_GT(d->DeviceEventCount(), 0u);
    port.SetOpen(false);
    // The dispatcher unit state is reset here because the fixture's TearDown resets only the port
    // unit state.
    reset_dispatcher_unit_state_for_tests();
}

TEST_F(PortTest, TelephonyModeNeedsAHandleFromItsOwner) {
    TSpComPort port;
    Configure(port, kCom);
    port.SetTapiMode(tmOn);
    // With telephony mode on, a port opened without a handle from its owner raises
    // ENotOpenedByTapi and gets no dispatcher.
    EXPECT_THROW(port.SetOpen(true), ENotOpenedByTapi);
    EXPECT_EQ(port.Dispatcher(), nullptr);
}

}  // namespace
}  // namespace serial
