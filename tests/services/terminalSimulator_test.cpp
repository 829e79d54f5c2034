// The terminal simulator's answers to what the commands panel sends: remote commands on TCP 514 and
// wake-on-LAN packets, which it records.
#include <gtest/gtest.h>

#include "fstream.h"
#include "netTestSupport.h"

using namespace nettest;

namespace {

class TerminalSimulator : public consoleTest {};

TEST_F(TerminalSimulator, AnswersCommandsAndRecordsWakeOnLan) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        std::string record = dir.file("sim.record");
        ASSERT_GT(startSimulator(peers, dir.path(),
                                 {"--mac", "00:1A:2B:00:00:05", "--wol-port", "9", "--videomodes", "1024x768",
                                  "--record", record}),
                  0);
        struct {
            std::string command, reply;
        } commands[] = {{"restart", "OK. Going to reboot."},
                        {"shutdown", "OK. Going to shutdown."},
                        {"update", "OK. Going to reboot when possible."},
                        {"ask_videomodes", "1024x768"}};
        for (auto& c : commands) {
            fstream s(true);
            ASSERT_TRUE(s.connectTcpQuick(ipOf("10.77.0.2"), 514)) << c.command;
            std::string request = std::string("0\0fdk\0fdk\0", 10) + c.command + std::string(1, '\0');
            ASSERT_TRUE(s.sendAll(request.data(), uint32_t(request.size())));
            char reply[fstream::recvSomeSize + 1] = {};
            int n = s.recvSome(reply);
            ASSERT_GT(n, 1) << c.command;
            EXPECT_EQ(0, reply[0]);
            EXPECT_EQ(c.reply, std::string(reply + 1, size_t(n - 1)));
        }
        termsim::bytes packet = termsim::wakeOnLanPacket(macOf("00:1A:2B:00:00:05").bytes);
        fstream wol(true);
        ASSERT_TRUE(wol.broadcast(0, 0, 9, packet.data(), uint32_t(packet.size())));
        ASSERT_TRUE(wol.broadcast(0, 0, 9, packet.data(), 50));
        bool recorded = false;
        for (int i = 0; i < 200 && !recorded; ++i, usleep(10000))
            recorded = fdktest::readFile(record).find("wol 9 malformed 50") != std::string::npos;
        EXPECT_EQ(
            "rsh 00:1A:2B:00:00:05 restart\nrsh 00:1A:2B:00:00:05 shutdown\nrsh 00:1A:2B:00:00:05 update\n"
            "rsh 00:1A:2B:00:00:05 ask_videomodes\nwol 9 00:1A:2B:00:00:05\nwol 9 malformed 50\n",
            fdktest::readFile(record));
    });
}

} // namespace
