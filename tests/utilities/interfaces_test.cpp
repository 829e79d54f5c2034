// The interfaces page on interfaces of the test's own network namespace: what it shows (a gateway is
// a default route's only), its radios and router check boxes, the BindIP value and router files a save
// writes (read back by the console's own loaders), a list too long to load back, the refused routers,
// the services restarted in their order, and the port-68 sockets.
#include "bindIPsList.h"
#include "clock.h"
#include "ipv4.h"
#include "netInterfaces.h"
#include "routers.h"
#include "servicePages.h"
#include "socketSet.h"
#include "toolsTest.h"

namespace {

using rectest::ipOf;
using toolstest::toolsTest;

// A REG_MULTI_SZ value as the 8-bit call reads it: each text and a NUL, then a NUL.
std::string multiSz(std::initializer_list<const char*> texts) {
    std::string out;
    for (const char* t : texts)
        out += std::string(t) + '\0';
    return out + '\0';
}

class Interfaces : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        if (IsSkipped()) return;
        addInterface("fdkif1", "10.71.0.5/24", "10.71.0.1");
        addInterface("fdkif2", "172.16.71.5/16");
        addInterface("fdkif3", "192.168.71.5/24");
    }
    void chooseList() {
        ASSERT_TRUE(engine::toggle(find("button#radioInterfacesList")));
        drain();
    }
    // The interface check boxes' states in page order: 1 checked, 0 not; "d" when disabled.
    std::string boxes() {
        std::string out;
        for (HELEMENT he : findAll("button[name=interfaceIP]"))
            out += std::string((elementState(he) & STATE_CHECKED) ? "1" : "0") +
                   ((elementState(he) & STATE_DISABLED) ? "d" : "");
        return out;
    }
    HELEMENT routerInput(const char* ip) {
        return find(("input[name=routerIP][interface='" + std::string(ip) + "']").c_str());
    }
    HELEMENT defaultBox(const char* ip) {
        return findElement("button#defaultRouter", closestElement(routerInput(ip), "tr"));
    }
    HELEMENT bindBox(const char* ip) {
        return find(("button[name=interfaceIP][value='" + std::string(ip) + "']").c_str());
    }
    std::string sockets() {
        std::string out;
        for (uint32_t i = 0; i < interfaceSockets.count(); ++i) {
            char text[16];
            out += std::string(out.empty() ? "" : " ") + ipToTextA(text, interfaceSockets.entryAt(i).ip) +
                   (interfaceSockets.entryAt(i).sock >= 0 ? "+" : "-");
        }
        return out;
    }
};

TEST_F(Interfaces, ShowsEachInterfaceWithItsRouter) {
    writeData("dhcp/router_172.16.71.5", "172.16.0.9");
    startOn("interfaces");
    EXPECT_TRUE(checked("button#radioInterfacesAll"));
    EXPECT_FALSE(checked("button#radioInterfacesList"));
    // Every private address is served while the list is empty; the boxes wait for the list radio.
    EXPECT_EQ("1d1d1d", boxes());
    EXPECT_TRUE(disabled("button#selectAll"));
    std::vector<HELEMENT> rows = findAll("table#tableInterfacesIP tr");
    ASSERT_EQ(6u, rows.size());
    EXPECT_EQ("fdkif1", text(rows[0]));
    EXPECT_EQ("10.71.0.5\\255.255.255.0", text(bindBox("10.71.0.5")));
    // The gateway is the router by default; a stored router is shown and can be edited.
    EXPECT_EQ("10.71.0.1", text(routerInput("10.71.0.5")));
    EXPECT_TRUE(elementState(defaultBox("10.71.0.5")) & STATE_CHECKED);
    EXPECT_TRUE(elementState(routerInput("10.71.0.5")) & STATE_DISABLED);
    EXPECT_EQ("172.16.0.9", text(routerInput("172.16.71.5")));
    EXPECT_FALSE(elementState(defaultBox("172.16.71.5")) & STATE_CHECKED);
    EXPECT_FALSE(elementState(routerInput("172.16.71.5")) & STATE_DISABLED);
    // Without a gateway the interface's own address stands for it.
    EXPECT_EQ("192.168.71.5", text(routerInput("192.168.71.5")));
    EXPECT_EQ(0, closeAndRun());
}

// An interface's gateway is its default route's: a route to another network through a router of its
// subnet makes none, so a router file naming that router is kept and shown as the one chosen.
TEST_F(Interfaces, ARouteToAnotherNetworkGivesNoGateway) {
    addInterface("fdkif4", "10.79.0.5/24");
    addInterface("fdkif5", "10.80.0.5/24");
    ASSERT_EQ(0, std::system("ip route add 10.99.0.0/16 via 10.79.0.254 dev fdkif4 && "
                             "ip route add 10.98.0.0/16 via 10.80.0.254 dev fdkif5"));
    writeData("dhcp/router_10.79.0.5", "10.79.0.254");
    startOn("interfaces");
    EXPECT_EQ("10.79.0.254", text(routerInput("10.79.0.5")));
    EXPECT_FALSE(elementState(defaultBox("10.79.0.5")) & STATE_CHECKED);
    EXPECT_EQ("10.79.0.254", readData("dhcp/router_10.79.0.5"));
    // Without a router file the interface's own address stands for the gateway it lacks.
    EXPECT_EQ("10.80.0.5", text(routerInput("10.80.0.5")));
    EXPECT_TRUE(elementState(defaultBox("10.80.0.5")) & STATE_CHECKED);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Interfaces, RadiosAndRouterBoxes) {
    startOn("interfaces");
    chooseList();
    EXPECT_EQ("111", boxes());
    EXPECT_FALSE(disabled("button#selectNone"));
    EXPECT_TRUE(click("button#selectNone"));
    EXPECT_EQ("000", boxes());
    EXPECT_TRUE(click("button#selectAll"));
    EXPECT_EQ("111", boxes());
    ASSERT_TRUE(engine::toggle(find("button#radioInterfacesAll")));
    EXPECT_EQ("1d1d1d", boxes());
    EXPECT_TRUE(disabled("button#selectAll"));

    // "По умолчанию" off: the router can be typed; on: back to the gateway.
    ASSERT_TRUE(engine::toggle(defaultBox("10.71.0.5")));
    EXPECT_FALSE(elementState(routerInput("10.71.0.5")) & STATE_DISABLED);
    ASSERT_TRUE(engine::replaceText(routerInput("10.71.0.5"), "10.71.0.77"));
    ASSERT_TRUE(engine::toggle(defaultBox("10.71.0.5")));
    EXPECT_EQ("10.71.0.1", text(routerInput("10.71.0.5")));
    EXPECT_TRUE(elementState(routerInput("10.71.0.5")) & STATE_DISABLED);
    // A row whose interface is unknown keeps its text.
    HELEMENT other = routerInput("192.168.71.5");
    HTMLayoutSetAttributeByName(other, "interface", u"192.168.71.99");
    ASSERT_TRUE(engine::toggle(defaultBox("192.168.71.99")));
    ASSERT_TRUE(engine::replaceText(other, "192.168.71.44"));
    ASSERT_TRUE(engine::toggle(defaultBox("192.168.71.99")));
    EXPECT_EQ("192.168.71.44", text(other));
    EXPECT_FALSE(elementState(other) & STATE_DISABLED);
    EXPECT_EQ(0, closeAndRun());
}

// What a save writes: BindIP as REG_MULTI_SZ in page order (the 8-bit form: each address and a NUL,
// then a NUL), the router files, and what the console's own loaders make of them.
TEST_F(Interfaces, SaveWritesBindIPAndRouters) {
    startOn("interfaces");
    chooseList();
    ASSERT_TRUE(engine::toggle(bindBox("172.16.71.5")));
    ASSERT_TRUE(engine::toggle(defaultBox("192.168.71.5")));
    ASSERT_TRUE(engine::replaceText(routerInput("192.168.71.5"), "192.168.71.254"));
    EXPECT_TRUE(click("button#saveInterfaces"));
    uint32_t type = 0;
    EXPECT_EQ(multiSz({"10.71.0.5", "192.168.71.5"}), machineBytes("BindIP", &type));
    EXPECT_EQ(platform::REG_MULTI_SZ, type);
    EXPECT_EQ("192.168.71.254", readData("dhcp/router_192.168.71.5"));
    EXPECT_EQ("10.71.0.1", readData("dhcp/router_10.71.0.5")) << "a chosen interface's router is stored";
    bindAddresses.load();
    EXPECT_EQ(2u, bindAddresses.size());
    EXPECT_FALSE(isBindableIp(ipOf("172.16.71.5")));
    forgetRouters();
    EXPECT_EQ(ipOf("192.168.71.254"), routerOfInterface(*interfaceByIp(ipOf("192.168.71.5"))));
    // The table is filled again from what was stored (the radios stay as they are); the socket table
    // loses the address no longer served (those of the start keep waiting for their socket).
    EXPECT_EQ("1d0d1d", boxes());
    EXPECT_EQ("10.71.0.5- 192.168.71.5-", sockets());

    // Back to all interfaces: the value is one NUL; a router equal to the interface's address goes.
    ASSERT_TRUE(engine::replaceText(routerInput("192.168.71.5"), "192.168.71.5"));
    ASSERT_TRUE(engine::toggle(find("button#radioInterfacesAll")));
    EXPECT_TRUE(click("button#saveInterfaces"));
    EXPECT_EQ(multiSz({}), machineBytes("BindIP"));
    EXPECT_FALSE(dataExists("dhcp/router_192.168.71.5"));
    EXPECT_EQ("10.71.0.5- 192.168.71.5- 172.16.71.5+", sockets()) << "a served address gets its socket";
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

// A bad row stops the save before anything is stored; rows of interfaces not chosen are not looked at.
TEST_F(Interfaces, RefusedRoutersStoreNothing) {
    startOn("interfaces");
    chooseList();
    ASSERT_TRUE(engine::toggle(defaultBox("10.71.0.5")));
    ASSERT_TRUE(engine::replaceText(routerInput("10.71.0.5"), "10.71.0.9"));
    ASSERT_TRUE(engine::toggle(defaultBox("192.168.71.5")));
    const struct {
        const char* router;
        const char* box;
    } cases[] = {
        {"192.168.71", "Ошибка: Неправильно указан шлюз."},
        {"192.168.72.1", "Ошибка: Шлюз находится не в той же подсети, что интерфейс."},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(engine::replaceText(routerInput("192.168.71.5"), c.router));
        desk.queueAnswer(platform::IDOK);
        EXPECT_TRUE(click("button#saveInterfaces"));
        EXPECT_EQ(c.box, boxTexts().back());
        EXPECT_FALSE(dataExists("dhcp/router_10.71.0.5")) << "the earlier row is not stored either";
        EXPECT_EQ("missing", machineBytes("BindIP"));
    }
    // The same text on an interface that is not chosen is left alone.
    ASSERT_TRUE(engine::toggle(bindBox("192.168.71.5")));
    EXPECT_TRUE(click("button#saveInterfaces"));
    EXPECT_EQ(2u, boxTexts().size());
    EXPECT_EQ("10.71.0.9", readData("dhcp/router_10.71.0.5"));
    EXPECT_FALSE(dataExists("dhcp/router_192.168.71.5"));
    EXPECT_EQ(multiSz({"10.71.0.5", "172.16.71.5"}), machineBytes("BindIP"));
    EXPECT_EQ(0, closeAndRun());
}

// A list the console's own loader could not read back whole is refused with a box and not written; one
// that just fits is.
TEST_F(Interfaces, ABindIPListThatWouldNotLoadBack) {
    std::string command = "ip link add fdkifm type veth peer name fdkifmp && ip link set fdkifmp up && "
                          "ip link set fdkifm up";
    for (int i = 101; i <= 115; ++i)
        command += " && ip addr add 192.168.100." + std::to_string(i) + "/24 dev fdkifm";
    addedLinks.push_back("fdkifm");
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    startOn("interfaces");
    chooseList();
    EXPECT_TRUE(click("button#selectAll"));
    // 3 addresses of 9 to 12 characters and 15 of 15, each with its NUL, and the last NUL: 276 bytes.
    // The user is told, as for a refused router.
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveInterfaces"));
    EXPECT_EQ("missing", machineBytes("BindIP"));
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Выбрано слишком много интерфейсов: службы не прочитают такой "
                                       "длинный список. Выберите меньше интерфейсов."},
              boxTexts());
    EXPECT_TRUE(utilityErrors().empty());
    // One fewer: 260 bytes, all of them read back.
    ASSERT_TRUE(engine::toggle(bindBox("192.168.100.115")));
    EXPECT_TRUE(click("button#saveInterfaces"));
    EXPECT_EQ(260u, machineBytes("BindIP").size());
    bindAddresses.load();
    EXPECT_EQ(17u, bindAddresses.size());
    EXPECT_EQ(1u, boxTexts().size());
    EXPECT_EQ(0, closeAndRun());
}

// A save restarts the services that run, TFTP, DHCP, HTTP and HTTPS in turn, and comes back to its page.
TEST_F(Interfaces, SaveRestartsTheRunningServicesInOrder) {
    services.install("Norvex TFTP", platform::SERVICE_RUNNING);
    services.install("Norvex DHCP", platform::SERVICE_RUNNING);
    services.install("Norvex HTTP", platform::SERVICE_STOPPED);
    services.install("Norvex HTTPS", platform::SERVICE_RUNNING);
    startOn("interfaces");
    services.calls.clear();
    {
        platform::VirtualClockScope clock; // the restarts' waits, and the connect requests nobody reads
        EXPECT_TRUE(click("button#saveInterfaces"));
        endServiceConnectThreads();
    }
    std::vector<std::string> order;
    for (size_t i = 0; i + 1 < services.calls.size(); ++i)
        if (services.calls[i + 1] == "stop") order.push_back(services.calls[i]);
    EXPECT_EQ((std::vector<std::string>{"openService Norvex TFTP", "openService Norvex DHCP",
                                        "openService Norvex HTTPS"}),
              order);
    EXPECT_EQ(platform::SERVICE_RUNNING, services.stateOf("Norvex DHCP"));
    EXPECT_EQ(platform::SERVICE_STOPPED, services.stateOf("Norvex HTTP"));
    EXPECT_EQ(7, mainState.utilityID);
    EXPECT_EQ(0, services.openHandles);
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
