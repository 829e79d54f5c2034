// The terminal simulator's answers to what the commands panel sends: remote commands on TCP 514 and
// wake-on-LAN packets, which it records; and the logins it can announce.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include "fstream.h"
#include "netTestSupport.h"

using namespace nettest;

namespace {

// consoleTest supplies dir, whose path and files the simulator is started with and which the
// checks read.
class TerminalSimulator : public consoleTest {};

TEST_F(TerminalSimulator, AnswersCommandsAndRecordsWakeOnLan) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        // The simulator writes one line to this file for each command and wake-on-LAN packet it
        // receives, and the whole file is compared at the end.
        std::string record = dir.file("sim.record");
        ASSERT_GT(startSimulator(peers, dir.path(),
                                 {"--mac", "00:1A:2B:00:00:05", "--wol-port", "9", "--videomodes", "1024x768",
                                  "--record", record}),
                  0);
        // Each command with the text expected after the leading zero byte of the reply;
        // ask_videomodes answers with the list given by --videomodes.
        struct {
            std::string command, reply;
        } commands[] = {{"restart", "OK. Going to reboot."},
                        {"shutdown", "OK. Going to shutdown."},
                        {"update", "OK. Going to reboot when possible."},
                        {"ask_videomodes", "1024x768"}};
        for (auto& c : commands) {
            fstream s(true);
            ASSERT_TRUE(s.connectTcpQuick(ipOf("10.77.0.2"), 514)) << c.command;
            // The 10-byte head holds embedded NULs, so it is built with an explicit length, as a
            // plain literal would stop at the first NUL; the command and its own NUL follow.
            std::string request = std::string("0\0fdk\0fdk\0", 10) + c.command + std::string(1, '\0');
            ASSERT_TRUE(s.sendAll(request.data(), uint32_t(request.size())));
            // One byte more than recvSomeSize and zeroed, so the reply still reads as text when it
            // fills the buffer.
            char reply[fstream::recvSomeSize + 1] = {};
            int n = s.recvSome(reply);
            // At least two bytes: the status byte, which must be 0, and some text, compared over n
            // - 1 bytes.
            ASSERT_GT(n, 1) << c.command;
            EXPECT_EQ(0, reply[0]);
            EXPECT_EQ(c.reply, std::string(reply + 1, size_t(n - 1)));
        }
        termsim::bytes packet = termsim::wakeOnLanPacket(macOf("00:1A:2B:00:00:05").bytes);
        fstream wol(true);
        // The whole packet is broadcast to port 9, then only its first 50 bytes, which the
        // simulator records as malformed with that size.
        ASSERT_TRUE(wol.broadcast(0, 0, 9, packet.data(), uint32_t(packet.size())));
        ASSERT_TRUE(wol.broadcast(0, 0, 9, packet.data(), 50));
        // The packets are handled asynchronously, so the wait is for the last expected record line
        // before the file is read.
        fdktest::waitUntil(
            [&] { return fdktest::readFile(record).find("wol 9 malformed 50") != std::string::npos; });
        // Four rsh lines in sending order, then the two wake-on-LAN lines with their port.
        EXPECT_EQ(
            "rsh 00:1A:2B:00:00:05 restart\nrsh 00:1A:2B:00:00:05 shutdown\nrsh 00:1A:2B:00:00:05 update\n"
            "rsh 00:1A:2B:00:00:05 ask_videomodes\nwol 9 00:1A:2B:00:00:05\nwol 9 malformed 50\n",
            fdktest::readFile(record));
    });
}

// Tag 8 holds its length in one byte: the simulator plays a login of up to 127 UTF-16 units, a
// character above U+FFFF counting as its two surrogates, and refuses a longer one.
TEST_F(TerminalSimulator, RefusesLoginsTag8CannotHold) {
    RUN_IN_NAMESPACE([&] {
        // Runs the simulator with --print-public-key and the given options, and returns its exit
        // status, or -1 when it did not exit normally.
        auto exitCode = [](std::vector<std::string> args) {
            args.insert(args.begin(), {std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", "--seed",
                                       testSeedHex(), "--print-public-key"});
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                // The child's output and errors go to /dev/null so its messages do not mix with
                // the test output.
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execv(argv[0], argv.data());
                // If execv fails, the child exits with 127, a code no case expects.
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        auto times = [](const std::string& text, int n) {
            std::string out;
            for (int i = 0; i < n; ++i)
                out += text;
            return out;
        };
        std::string list = dir.file("terminals");
        const struct {
            std::string login;
            int code;
        } cases[] = {
            {times("ж", 127), 0}, {times("ж", 128), 2}, {times("😀", 63) + "ж", 0}, {times("😀", 64), 2}};
        for (const auto& c : cases) {
            EXPECT_EQ(c.code, exitCode({"--login", c.login})) << c.login;
            // The same login given through a terminals list line must get the same exit code as
            // through --login.
            fdktest::writeFile(list, "00:1A:2B:00:00:05 10.77.0.2 desk 1 " + c.login + "\n");
            EXPECT_EQ(c.code, exitCode({"--terminals", list})) << c.login;
        }
        // The messages' library makes no datagram of a login that does not fit.
        termsim::announcement a;
        termsim::parseMac("00:1A:2B:00:00:05", a.mac);
        // 127 UTF-16 units take 254 bytes.
        a.login = std::u16string(127, u'ж');
        termsim::bytes fits = termsim::buildAnnouncement(a, nullptr);
        ASSERT_GT(fits.size(), 256u);
        // The login's 254 bytes end the datagram, so the byte 255 from the end is its length byte,
        // 254.
        EXPECT_EQ(254, fits[fits.size() - 255]);
        a.login += u'ж';
        // One more unit would need 256 bytes, more than a one-byte length can hold, so no datagram
        // is built.
        EXPECT_TRUE(termsim::buildAnnouncement(a, nullptr).empty());
    });
}

} // namespace
