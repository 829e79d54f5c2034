// The change-IP dialog for a terminal on a network of the test's own: the checks of the address, the
// file it writes, the restart question, and the ways out.
#include <filesystem>
#include <functional>

#include "changeIpDialog.h"
#include "dialogTestSupport.h"
#include "netInterfaces.h"
#include "simulatorNetwork.h"
#include "terminalRegistry.h"
#include "waitUntil.h"

namespace {

const char kFirst[] = "00:1A:2B:3C:4D:01";
const char kSecond[] = "00:1A:2B:3C:4D:02";
constexpr char16_t kIp[] = u"NVIP";
// Compared verbatim with the box text, including the spaces before the line breaks, so any change
// to the question's wording must be repeated here.
const std::string kRestartQuestion =
    "Norvex: Если терминал запущен в данный момент, перегрузите его как можно раньше, чтобы применить "
    "изменения IP-адреса. \nУбедитесь, что терминал загрузился с новым IP. \n\n Перегрузить терминал сейчас?";

class ChangeIpDialog : public dialogtest::dialogTest {
  public:
    // The network exists and the terminals are added before start(), and the interfaces are
    // refreshed after it, so the program's interface check covers the test network;
    // findTerminalByMacText then gives the record the dialog edits through currentTerminal.
    void SetUp() override {
        dialogTest::SetUp();
        // When the base setup skips the test there is nothing to build, and returning keeps the
        // asserts below from failing a skipped test.
        if (IsSkipped()) return;
        peers = std::make_unique<termsim::peerNamespace>("10.77.0.1/24", "10.77.0.20/24");
        ASSERT_TRUE(peers->ok());
        addTerminal(kFirst, {{"ip", "10.77.0.20"}});
        addTerminal(kSecond, {{"ip", "10.77.0.30"}});
        start();
        // The program reads its interfaces once; this process's earlier consoles had others.
        refreshInterfaces();
        resetInterfaceSockets();
        first = findTerminalByMacText(u"00:1A:2B:3C:4D:01");
        ASSERT_NE(nullptr, first);
        currentTerminal = first;
    }
    void TearDown() override {
        // The network is released before the base teardown, the reverse of the order SetUp built
        // them in.
        peers.reset();
        dialogTest::TearDown();
    }

    HWND dialog() { return window(kIp); }
    HELEMENT input() { return in(kIp, "input#terminal_ip"); }
    bool key(int code) { return engine::keyDown(dialog(), UINT(code)); }
    // Reads the first terminal's ip file, giving "-" when it is absent, which is how the cases
    // tell a cleared address from an empty file.
    std::string ipFile() {
        std::string path = folderOf(kFirst) + "ip";
        return fdktest::fileExists(path) ? fdktest::readFile(path) : "-";
    }
    std::string recorded() {
        char text[16];
        return ipToTextA(text, first->ip);
    }

    std::unique_ptr<termsim::peerNamespace> peers;
    terminal* first = nullptr;
};

TEST_F(ChangeIpDialog, OpensWithTheRecordedAddress) {
    std::string shownTitle, shown;
    platform::rect r;
    bool blocked = false;
    // later queues the lambda to run while DHCP_IPDialog below is blocked in the modal dialog; the
    // captured values are read only after it returns.
    later([&] {
        shownTitle = title(kIp);
        r = rectOf(dialog());
        blocked = !platform::isWindowEnabled(mainWindowHandle);
        shown = text(input());
        // 27 is Esc, which closes the dialog without saving, hence the false result.
        key(27);
    });
    EXPECT_FALSE(DHCP_IPDialog());
    EXPECT_EQ("Изменить IP терминала", shownTitle);
    EXPECT_EQ(placed(280, 120, 125, 85), r);
    EXPECT_TRUE(blocked);
    EXPECT_EQ("10.77.0.20", shown);
    EXPECT_TRUE(mainWindowBack());
    // A terminal without an address shows 0.0.0.0; no terminal, no dialog.
    first->ip = 0;
    later([&] {
        shown = text(input());
        engine::click(in(kIp, "button#terminalIP_cancel"));
    });
    EXPECT_FALSE(DHCP_IPDialog());
    EXPECT_EQ("0.0.0.0", shown);
    currentTerminal = nullptr;
    EXPECT_FALSE(DHCP_IPDialog());
    EXPECT_EQ(nullptr, dialog());
}

TEST_F(ChangeIpDialog, EveryCheckOfTheAddress) {
    struct {
        const char* typed;
        std::vector<int> answers;
        std::vector<std::string> boxes;
        bool stays;
        const char* file;
        const char* record;
    } cases[] = {
        {"10.77.0.300", {platform::IDOK}, {"Ошибка: Указан неверный IP."}, true, "10.77.0.20", "10.77.0.20"},
        {"255.255.255.255",
         {platform::IDOK},
         {"Ошибка: Указан неверный IP."},
         true,
         "10.77.0.20",
         "10.77.0.20"},
        {"10.77.0.30",
         {platform::IDOK},
         {"Ошибка: Найден терминал с совпадающим IP."},
         true,
         "10.77.0.20",
         "10.77.0.20"},
        {"192.0.2.5",
         {platform::IDNO},
         {"Внимание: Указанный IP не соответствует ни одному интерфейсу на этом сервере. Сохранить все "
          "равно?"},
         true,
         "10.77.0.20",
         "10.77.0.20"},
        {"192.0.2.5",
         {platform::IDYES, platform::IDNO},
         {"Внимание: Указанный IP не соответствует ни одному интерфейсу на этом сервере. Сохранить все "
          "равно?",
          kRestartQuestion},
         false,
         "192.0.2.5",
         "192.0.2.5"},
        {"10.77.0.21", {platform::IDNO}, {kRestartQuestion}, false, "10.77.0.21", "10.77.0.21"},
        // Emptied, or all zeros: the address is cleared and nobody is asked.
        {"", {}, {}, false, "-", "0.0.0.0"},
        {"0.0.0.0", {}, {}, false, "-", "0.0.0.0"},
    };
    for (auto& c : cases) {
        fdktest::writeFile(folderOf(kFirst) + "ip", "10.77.0.20");
        first->ip = rectest::ipOf("10.77.0.20");
        std::string open;
        later([&] {
            engine::replaceText(input(), c.typed);
            // 13 is Enter, the save; the lambda notes whether the dialog survived it and closes it
            // with Esc if so, so a refused address still lets DHCP_IPDialog return.
            key(13);
            open = dialog() ? "open" : "closed";
            if (dialog()) key(27);
        });
        for (int a : c.answers)
            desk.queueAnswer(a);
        // desk keeps every box of the test, so only those past this count belong to the current
        // case.
        size_t before = desk.boxes().size();
        bool result = DHCP_IPDialog();
        // The result is true exactly when the address was saved and the dialog closed.
        EXPECT_EQ(!c.stays, result) << c.typed;
        EXPECT_EQ(c.stays ? "open" : "closed", open) << c.typed;
        std::vector<std::string> all = boxes();
        std::vector<std::string> shown(all.begin() + long(before), all.end());
        EXPECT_EQ(c.boxes, shown) << c.typed;
        EXPECT_EQ(c.file, ipFile()) << c.typed;
        EXPECT_EQ(c.record, recorded()) << c.typed;
        EXPECT_TRUE(mainWindowBack()) << c.typed;
    }
}

TEST_F(ChangeIpDialog, TheResultFollowsTheWayOut) {
    struct {
        const char* name;
        std::function<void(ChangeIpDialog&)> out;
        bool result;
    } cases[] = {
        {"Esc after an edit", [](ChangeIpDialog& t) { t.key(27); }, false},
        {"Cancel after an edit",
         [](ChangeIpDialog& t) { engine::click(t.in(kIp, "button#terminalIP_cancel")); }, false},
        // The close box keeps the edit's mark, though nothing was saved.
        {"close box after an edit", [](ChangeIpDialog& t) { platform::userCloseWindow(t.dialog()); }, true},
    };
    for (auto& c : cases) {
        later([&] {
            engine::replaceText(input(), "10.77.0.22");
            c.out(*this);
        });
        EXPECT_EQ(c.result, DHCP_IPDialog()) << c.name;
        // None of the three ways out writes the file, whatever the result says.
        EXPECT_EQ("10.77.0.20", ipFile()) << c.name;
        EXPECT_TRUE(mainWindowBack()) << c.name;
    }
    // Saving without an edit checks the recorded address, asks about the restart, and reports no change.
    later([&] { engine::click(in(kIp, "button#terminalIP_save")); });
    desk.queueAnswer(platform::IDNO);
    EXPECT_FALSE(DHCP_IPDialog());
    EXPECT_EQ(std::vector<std::string>{kRestartQuestion}, boxes());
}

TEST_F(ChangeIpDialog, AnAddressThatCannotBeWrittenLeavesTheRecordAsTheFile) {
    // A directory where the ip file belongs makes the write fail while the path still exists.
    std::filesystem::remove(folderOf(kFirst) + "ip");
    std::filesystem::create_directory(folderOf(kFirst) + "ip");
    std::string open;
    later([&] {
        engine::replaceText(input(), "10.77.0.21");
        key(13);
        open = dialog() ? "open" : "closed";
        key(27);
    });
    // OK dismisses the error box; the dialog stays open and Esc then closes it, so the result is
    // false and the record keeps 10.77.0.20.
    desk.queueAnswer(platform::IDOK);
    EXPECT_FALSE(DHCP_IPDialog());
    EXPECT_EQ("open", open);
    EXPECT_EQ("10.77.0.20", recorded());
    ASSERT_EQ(1u, boxes().size());
    // find returning 0 checks that the box text starts with this message; whatever follows it is
    // not compared.
    EXPECT_EQ(0u, boxes()[0].find("Ошибка: Невозможно сохранить файл ip."));
}

} // namespace

TEST_F(ChangeIpDialog, YesRestartsTheTerminalAtItsOldAddress) {
    // The terminal still runs at the address the file held before.
    std::string record = dir.path() + "events";
    // Starts the simulator inside the test network as the first terminal at its old address,
    // recording what it receives into the events file; the call must return a positive value.
    ASSERT_GT(termsim::startSimulator(*peers, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", dir.path(),
                                      {"--mac", kFirst, "--address", "10.77.0.20", "--record", record}),
              0);
    later([&] {
        engine::replaceText(input(), "10.77.0.21");
        key(13);
    });
    // Yes to the restart question makes the program send the restart to the running terminal.
    desk.queueAnswer(platform::IDYES);
    EXPECT_TRUE(DHCP_IPDialog());
    EXPECT_EQ("10.77.0.21", ipFile());
    std::string events;
    // The restart arrives asynchronously, so the file is polled until it holds one complete line.
    fdktest::waitUntil([&] { return (events = fdktest::readFile(record)).find('\n') != std::string::npos; });
    EXPECT_EQ(std::string("rsh ") + kFirst + " restart\n", events);
    EXPECT_EQ(std::vector<std::string>{kRestartQuestion}, boxes());
    EXPECT_TRUE(mainWindowBack());
    // The terminal's answer goes to its log.
    EXPECT_EQ(0, closeAndRun());
}
