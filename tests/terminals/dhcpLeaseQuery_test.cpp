// The address query to the DHCP service against the boot-service simulator in a process of its own,
// and the merge of a terminal's report that depends on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "clock.h"
#include "dhcpLeaseQuery.h"
#include "identityTestSupport.h"
#include "localName.h"
#include "mailslot.h"
#include "programEnd.h"
#include "terminalID.h"

using fdktest::readFile;
using fdktest::writeFile;
using idtest::dhcpServiceSim;
using idtest::macOf;

namespace {

const char replyPrefix[] = "\\\\.\\mailslot\\NVDHCPReceiver_";
constexpr uint32_t tag1 = 0x3201A8C0;  // 192.168.1.50
constexpr uint32_t other = 0x3301A8C0; // 192.168.1.51
constexpr uint32_t newIp = 0x0B01A8C0; // 192.168.1.11

std::vector<std::string> listing(const std::vector<uint32_t>& addresses) {
    return {"--leases", dhcpServiceSim::leaseOption(addresses)};
}

std::vector<uint32_t> entries(const uint8_t* buffer) {
    std::vector<uint32_t> out;
    for (int i = 0; i < 64; ++i) {
        uint32_t entry;
        memcpy(&entry, buffer + 4 * i, 4);
        if (!entry) break;
        out.push_back(entry);
    }
    return out;
}

int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

class dhcpQuery : public idtest::identityTest {
  protected:
    std::unique_ptr<dhcpServiceSim> service(std::vector<std::string> answer) {
        auto s = std::make_unique<dhcpServiceSim>(std::move(answer), dir.path() + "platform/");
        EXPECT_TRUE(s->running());
        return s;
    }
    // What the reply mailslots left in the mailslot folder: nothing once each query is over.
    std::vector<std::string> replyFilesLeft() const {
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() + "platform/run/mailslot", ec))
            if (e.path().filename().string().rfind("nvdhcpreceiver_", 0) == 0)
                left.push_back(e.path().filename().string());
        return left;
    }
    // The program log's report of a reply that did not come.
    bool readErrorLogged() const {
        for (const std::string& line : messages())
            if (line.find("-- ERROR -- Error reading from mailslot " + std::string(replyPrefix)) !=
                std::string::npos)
                return true;
        return false;
    }
};

} // namespace

TEST_F(dhcpQuery, replyListsTheLeases) {
    auto dhcp = service(listing({tag1, other}));
    uint8_t buffer[dhcpLeaseBufferSize] = {};
    ASSERT_TRUE(queryDhcpLeases(buffer));
    EXPECT_EQ(entries(buffer), (std::vector<uint32_t>{tag1, other}));

    // The request: '7' and the reply mailslot's name with a number of the runtime's range, no NUL.
    std::vector<std::string> requests = dhcp->requests(1);
    ASSERT_EQ(requests.size(), 1u);
    std::string request = requests[0];
    ASSERT_EQ(request.substr(0, 1 + strlen(replyPrefix)), "7" + std::string(replyPrefix));
    std::string number = request.substr(1 + strlen(replyPrefix));
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_LE(std::stoi(number), 32767);
    // The reply mailslot is gone once the answer is read, and its files with it.
    EXPECT_FALSE(platform::mailslotWrite(request.c_str() + 1, "x", 1));
    EXPECT_EQ(replyFilesLeft(), std::vector<std::string>{});
    EXPECT_TRUE(programLog().empty());
}

// Nobody to ask, nothing is waited for: a reply's wait, were there one, would last twice as long as
// anything a test waits for.
TEST_F(dhcpQuery, serviceNotRunningFailsSilently) {
    uint8_t buffer[dhcpLeaseBufferSize] = {};
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queryDhcpLeases(buffer, uint32_t(2 * fdktest::programStart.count())));
    EXPECT_LT(elapsedMs(start), fdktest::programStart.count());
    EXPECT_TRUE(programLog().empty());
}

// A lost reply must not hold the announce listener or a log thread for ever: the wait ends at its
// bound, or as long after it as a loaded machine takes to notice.
TEST_F(dhcpQuery, lostReplyTimesOut) {
    auto dhcp = service({"--no-lease-reply"});
    uint8_t buffer[dhcpLeaseBufferSize] = {};
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queryDhcpLeases(buffer));
    int64_t waited = elapsedMs(start);
    EXPECT_GE(waited, int64_t(dhcpReplyTimeoutMs) - 50);
    EXPECT_LT(waited, int64_t(dhcpReplyTimeoutMs) + fdktest::arrival.count());
    EXPECT_TRUE(readErrorLogged());
    EXPECT_EQ(dhcp->requests(1).size(), 1u);
    EXPECT_EQ(replyFilesLeft(), std::vector<std::string>{});
}

TEST_F(dhcpQuery, garbageReplies) {
    struct {
        std::string reply;
        bool ok;
        std::vector<uint32_t> leases;
    } cases[] = {
        // A cut entry at the end is not an address.
        {std::string("\xC0\xA8\x01\x32\x0A\x0B", 6), true, {tag1}},
        {std::string("\x01\x02\x03", 3), true, {}},
        {std::string(), true, {}},
        // Entries after the 0 entry do not count.
        {std::string("\x00\x00\x00\x00\xC0\xA8\x01\x32", 8), true, {}},
        // More than the reply mailslot takes: dropped, so no reply comes.
        {std::string(200, '\x41'), false, {}},
    };
    for (const auto& c : cases) {
        auto dhcp = service({"--lease-reply-hex", dhcpServiceSim::hex(c.reply)});
        uint8_t buffer[dhcpLeaseBufferSize];
        memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(queryDhcpLeases(buffer), c.ok) << c.reply.size();
        if (c.ok) {
            EXPECT_EQ(entries(buffer), c.leases) << c.reply.size();
        }
    }
}

// Queries at the same moment (the announce listener's merge threads): with the service running each has
// a reply mailslot of its own and gets its answer, though more requests come at once than the service's
// mailslot queues; without it none makes a reply mailslot or logs a line. The replies are awaited as long
// as a loaded machine takes: what is tested is that each comes, not how fast.
TEST_F(dhcpQuery, queriesAtTheSameMoment) {
    constexpr int queries = 48;
    constexpr uint32_t patient = 10 * 60 * 1000;
    platform::VirtualClockScope clock; // the same second for all
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "service running" : "no service");
        std::unique_ptr<dhcpServiceSim> dhcp;
        if (running) {
            // The service answers only once every query waits, so all reply mailslots are open at once.
            std::vector<std::string> answer = listing({tag1});
            answer.insert(answer.end(), {"--lease-reply-after", std::to_string(queries)});
            dhcp = service(answer);
        }
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < queries; ++i)
            threads.emplace_back([&] {
                uint8_t buffer[dhcpLeaseBufferSize] = {};
                if (queryDhcpLeases(buffer, patient) && entries(buffer) == std::vector<uint32_t>{tag1})
                    ++answered;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(answered.load(), running ? queries : 0);
        if (running) {
            std::vector<std::string> waiting = dhcp->requests(queries);
            EXPECT_EQ(std::set<std::string>(waiting.begin(), waiting.end()).size(), size_t(queries));
        }
        EXPECT_EQ(replyFilesLeft(), std::vector<std::string>{});
        EXPECT_EQ(programLog(), std::vector<std::string>{});
    }
}

// Without the service nothing is made: no reply mailslot appears in the mailslot folder, even for a
// moment.
TEST_F(dhcpQuery, noReplyMailslotWithoutTheService) {
    std::string folder = dir.path() + "platform/run/mailslot";
    std::filesystem::create_directories(folder);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    for (int i = 0; i < 3; ++i) {
        uint8_t buffer[dhcpLeaseBufferSize] = {};
        EXPECT_FALSE(queryDhcpLeases(buffer));
    }
    alignas(inotify_event) char events[4096];
    ssize_t got = read(watch, events, sizeof events);
    std::vector<std::string> made;
    for (ssize_t at = 0; at < got;) {
        auto* e = reinterpret_cast<const inotify_event*>(events + at);
        made.push_back(e->len ? e->name : "");
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    close(watch);
    EXPECT_EQ(made, std::vector<std::string>{});
}

// A reply name another program holds is passed over for the next one.
TEST_F(dhcpQuery, aReplyNameHeldElsewhereIsPassedOver) {
    auto dhcp = service(listing({tag1}));
    uint8_t buffer[dhcpLeaseBufferSize] = {};
    ASSERT_TRUE(queryDhcpLeases(buffer));
    auto numberOf = [](const std::string& request) {
        return std::stoi(request.substr(1 + strlen(replyPrefix)));
    };
    int first = numberOf(dhcp->requests(1).at(0));
    std::string held = replyPrefix + std::to_string((first + 1) % 32768);
    platform::mailslot* other = platform::mailslotCreate(held.c_str(), 128);
    ASSERT_NE(other, nullptr);

    memset(buffer, 0, sizeof buffer);
    EXPECT_TRUE(queryDhcpLeases(buffer));
    EXPECT_EQ(entries(buffer), std::vector<uint32_t>{tag1});
    std::vector<std::string> requests = dhcp->requests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(numberOf(requests[1]), (first + 2) % 32768);
    platform::mailslotClose(other);
    EXPECT_EQ(programLog(), std::vector<std::string>{});
}

// The longest installation folder the console starts in leaves room for the longest reply name, the one
// with the largest number a query draws: there a query makes it and gets its answer, and the next query's
// number starts again at 0 (no longer name comes). A folder one byte longer, which the console refuses at
// its start, leaves no room for it, and the log says which folder and the limit.
TEST_F(dhcpQuery, theLongestReplyNameFitsTheLongestFolder) {
    const std::string layout = "run/mailslot/nvdhcpreceiver_32767"; // below the root, in lower case
    const size_t longest = platform::maxLocalSocketPath - layout.size(); // the root with its final '/'
    ASSERT_LT(dir.path().size(), longest);
    for (size_t over : {0, 1}) {
        SCOPED_TRACE(over);
        std::string root = dir.path() + std::string(longest + over - dir.path().size() - 1, 'r') + "/";
        dhcpServiceSim dhcp(listing({tag1}), root);
        ASSERT_TRUE(dhcp.running());
        platform::setPlatformRoot(root);
        setNextDhcpReplyNumber(32767);
        uint8_t buffer[dhcpLeaseBufferSize] = {};
        bool answered = queryDhcpLeases(buffer);
        if (over == 0) {
            EXPECT_TRUE(answered);
            EXPECT_EQ(entries(buffer), std::vector<uint32_t>{tag1});
            memset(buffer, 0, sizeof buffer);
            EXPECT_TRUE(queryDhcpLeases(buffer));
            EXPECT_EQ(dhcp.requests(2), (std::vector<std::string>{"7" + std::string(replyPrefix) + "32767",
                                                                  "7" + std::string(replyPrefix) + "0"}));
            EXPECT_EQ(programLog(), std::vector<std::string>{});
        } else {
            EXPECT_FALSE(answered);
            EXPECT_EQ(dhcp.requests(), std::vector<std::string>{}) << "a request named a reply nobody reads";
            std::string said = "Failed to create mailslot \"" + std::string(replyPrefix) + "32767\". Error " +
                               std::to_string(ENAMETOOLONG) + ": the installation folder \"" + root +
                               "\" (FDK_PLATFORM_ROOT) is 1 byte too long";
            bool told = false;
            for (const std::string& line : messages())
                told = told || line.find(said) != std::string::npos;
            EXPECT_TRUE(told) << ::testing::PrintToString(programLog());
        }
        platform::setPlatformRoot(dir.path() + "platform/");
    }
}

// A service whose mailslot takes nothing: the request cannot be written, which is logged as a failed
// write, and no reply mailslot is left behind.
TEST_F(dhcpQuery, aServiceThatTakesNothingIsAFailedWrite) {
    platform::mailslot* stuck = platform::mailslotCreate("NVDHCPLogging", 128);
    ASSERT_NE(stuck, nullptr);
    platform::mailslotWriter* filler = platform::mailslotOpen("NVDHCPLogging");
    ASSERT_NE(filler, nullptr);
    while (platform::mailslotSend(filler, "8", 1, 0)) {
    }
    EXPECT_EQ(errno, ETIMEDOUT);
    platform::mailslotCloseWriter(filler);

    uint8_t buffer[dhcpLeaseBufferSize] = {};
    EXPECT_FALSE(queryDhcpLeases(buffer));
    EXPECT_EQ(replyFilesLeft(), std::vector<std::string>{});
    bool logged = false;
    for (const std::string& line : messages())
        logged |= line.find("-- ERROR -- Error writing to mailslot \\\\.\\mailslot\\NVDHCPLogging. Error " +
                            std::to_string(ETIMEDOUT)) != std::string::npos;
    EXPECT_TRUE(logged) << ::testing::PrintToString(programLog());
    platform::mailslotClose(stuck);
}

// A service that is behind: its queue is full when a query comes, and it takes the request only later.
// The query waits for room meanwhile, instead of giving up on a service that is there.
TEST_F(dhcpQuery, aQueryWaitsForAServiceThatIsBehind) {
    platform::mailslot* behind = fdktest::fullMailslot("NVDHCPLogging");
    ASSERT_NE(behind, nullptr);
    std::atomic<pid_t> thread{0};
    std::atomic<int> answered{-1};
    std::thread query([&] {
        thread = gettid();
        uint8_t buffer[dhcpLeaseBufferSize] = {};
        answered = queryDhcpLeases(buffer, 10 * 60 * 1000) && entries(buffer) == std::vector<uint32_t>{tag1};
    });
    // The service catches up only once the query waits for room (blocked in a poll) or has given up.
    auto waitsForRoom = [&] {
        if (!thread.load()) return false;
        std::string call = readFile("/proc/self/task/" + std::to_string(thread.load()) + "/syscall");
        long number = call.empty() ? -1 : atol(call.c_str());
        return number == SYS_poll || number == SYS_ppoll;
    };
    ASSERT_TRUE(fdktest::waitUntil([&] { return answered.load() >= 0 || waitsForRoom(); }));
    if (answered.load() >= 0) {
        query.join();
        platform::mailslotClose(behind);
        FAIL() << "the query gave up on a service that is there";
    }
    char request[128];
    int n;
    do
        n = platform::mailslotRead(behind, request, sizeof request, 10 * 60 * 1000);
    while (n == 1 && request[0] == 'x');
    ASSERT_GT(n, 1);
    ASSERT_EQ(request[0], '7');
    std::string replyName(request + 1, size_t(n - 1));
    EXPECT_TRUE(platform::mailslotWrite(replyName.c_str(), &tag1, sizeof tag1));
    query.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(programLog(), std::vector<std::string>{});
    platform::mailslotClose(behind);
}

// ---- The merge of a report

namespace {

enum class dhcpService { absent, listsTag1, listsOther, silent };

struct mergeCase {
    const char* name;
    const char* mac;
    const char* ignoreFlag; // null: no file
    const char* ignoreMacs;
    dhcpService dhcp;
    size_t queries;
    bool fillsOnly; // the report only fills missing items
};

} // namespace

TEST_F(dhcpQuery, mergeDependsOnTheServiceVouchingForTheAddress) {
    const char terminal[] = "00:1A:2B:3C:4D:5E";
    mergeCase cases[] = {
        {"served and listed", terminal, "0", "", dhcpService::listsTag1, 1, true},
        {"served, other address", terminal, "0", "", dhcpService::listsOther, 1, false},
        {"served, service absent", terminal, nullptr, nullptr, dhcpService::absent, 0, false},
        {"ignored by the list", terminal, "0", "00:1A:2B:3C:4D:5E\n", dhcpService::listsTag1, 0, false},
        {"flag 1 and empty list", terminal, "1", "", dhcpService::listsTag1, 0, false},
        {"flag 1 and listed", terminal, "1", "00:1a:2b:3c:4d:5e\n", dhcpService::listsTag1, 1, true},
        {"not a terminal", "44:44:44:44:44:44", "0", "", dhcpService::listsTag1, 0, false},
        {"a group", "FF:FF:FF:FF:FF:07", "0", "", dhcpService::listsTag1, 1, true},
    };
    for (const mergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(data + "dhcp/ignore_flag");
        std::filesystem::remove(data + "dhcp/ignore_macs");
        if (c.ignoreFlag) writeFile(data + "dhcp/ignore_flag", c.ignoreFlag);
        if (c.ignoreMacs) writeFile(data + "dhcp/ignore_macs", c.ignoreMacs);
        std::vector<uint32_t> leases = c.dhcp == dhcpService::listsTag1 ? std::vector<uint32_t>{other, tag1}
                                                                        : std::vector<uint32_t>{other};
        std::unique_ptr<dhcpServiceSim> standIn;
        if (c.dhcp != dhcpService::absent) standIn = service(listing(leases));

        terminalID id(macOf(c.mac));
        strcpy(id.version, "5.4.80");
        id.ip = 0;
        id.platform = platformX86;
        id.updateFromHello(tag1, newIp, "lab-3", "5.4.81", platformPi64bit);

        EXPECT_EQ(standIn ? standIn->requests(c.queries).size() : 0u, c.queries);
        EXPECT_EQ(id.platform, uint32_t(platformPi64bit)); // always taken
        EXPECT_EQ(id.ip, newIp);                           // missing, so filled either way
        EXPECT_STREQ(id.host, "lab-3");
        EXPECT_STREQ(id.version, c.fillsOnly ? "5.4.80" : "5.4.81");
    }
}

TEST_F(dhcpQuery, reportThatReplacesKeepsWhatItLacks) {
    terminalID id(macOf("00:1A:2B:3C:4D:5E"));
    strcpy(id.version, "5.4.80");
    strcpy(id.host, "office-12");
    id.ip = 0x0500000A;
    // No service: the report replaces, and a default name or a null version are no names.
    id.updateFromHello(tag1, 0, "NVX001A2B3C4D5E", nullptr, platformUefi);
    EXPECT_STREQ(id.host, "office-12");
    EXPECT_STREQ(id.version, "");
    EXPECT_EQ(id.ip, 0u);
    id.updateFromHello(tag1, newIp, nullptr, "5.4.81", platformUefi);
    EXPECT_STREQ(id.host, "office-12"); // a null host is reported and changes nothing
    EXPECT_EQ(internalErrors().size(), 1u);
    EXPECT_EQ(id.ip, newIp);
}

// The whole road of an announcement: load, merge, save; a listed address keeps the stored version.
TEST_F(dhcpQuery, vouchedReportLeavesStoredItemsAlone) {
    useFixture("terminals");
    writeFile(data + "dhcp/ignore_flag", "0");
    auto dhcp = service(listing({tag1}));
    std::string folder = folderOf("00:1A:2B:3C:4D:5E");

    terminalID id(macOf("00:1A:2B:3C:4D:5E"));
    id.load();
    id.updateFromHello(tag1, newIp, "lab-3", "5.4.81", platformX86);
    ASSERT_TRUE(id.save());
    EXPECT_EQ(readFile(folder + "version"), "5.4.80");
    EXPECT_EQ(readFile(folder + "host"), "office-12");
    EXPECT_EQ(readFile(folder + "ip"), "10.0.0.5");
    EXPECT_TRUE(traces().empty());

    // The same report without the service's word replaces them.
    terminalID unvouched(macOf("00:1A:2B:3C:4D:5E"));
    unvouched.load();
    unvouched.updateFromHello(other, newIp, "lab-3", "5.4.81", platformX86);
    ASSERT_TRUE(unvouched.save());
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "[00:1A:2B:3C:4D:5E] Changed IP 10.0.0.5 => 192.168.1.11. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed version '5.4.80' => '5.4.81'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed host 'office-12' => 'lab-3'. Source: configurator.",
                        }));
}

// The program's end cuts a query short, in its send or in its wait for the reply, and that is no error:
// the log blames no service for the console's own end.
TEST_F(dhcpQuery, anEndCutsTheQueryShortWithoutAnError) {
    constexpr uint32_t forever = 3600000;
    {
        SCOPED_TRACE("the end comes while the reply is awaited");
        auto dhcp = service({"--no-lease-reply"});
        std::atomic<int> result{-1};
        fdktest::blockingCall call;
        std::thread query([&] {
            uint8_t buffer[dhcpLeaseBufferSize] = {};
            call.enter();
            result = queryDhcpLeases(buffer, forever) ? 1 : 0;
        });
        ASSERT_EQ(dhcp->requests(1).size(), 1u);
        ASSERT_TRUE(call.waitUntilBlocked());
        platform::endProgram();
        EXPECT_TRUE(fdktest::waitUntil([&] { return result.load() >= 0; }));
        query.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(replyFilesLeft(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("the end has come and the service's queue is full");
        platform::mailslot* stuck = fdktest::fullMailslot("NVDHCPLogging");
        ASSERT_NE(stuck, nullptr);
        uint8_t buffer[dhcpLeaseBufferSize] = {};
        EXPECT_FALSE(queryDhcpLeases(buffer, forever));
        platform::mailslotClose(stuck);
    }
    EXPECT_TRUE(programLog().empty()) << ::testing::PrintToString(programLog());
    platform::resetProgramEnd();
}
