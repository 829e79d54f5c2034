// The terminal versions page: its rows and the versions present, selecting by version, all, none and
// one by one, the question's wording, the version files a change writes or deletes, and the restart
// of the changed terminals that have an address, played by the terminal simulator.
#include <filesystem>

#include "simulatorNetwork.h"
#include "terminalRegistry.h"
#include "toolsTest.h"
#include "versionsPage.h"
#include "waitUntil.h"

namespace {

using toolstest::toolsTest;

// The last two characters of each MAC (0A to 0E) are what checkedRows reports; the trailing
// comments name the version the fixture gives each terminal.
constexpr const char* kA = "00:1A:2B:3C:4D:0A"; // 6.2.80, with an address
constexpr const char* kB = "00:1A:2B:3C:4D:0B"; // 6.2.80
constexpr const char* kC = "00:1A:2B:3C:4D:0C"; // 5.4.80
constexpr const char* kD = "00:1A:2B:3C:4D:0D"; // none
constexpr const char* kE = "00:1A:2B:3C:4D:0E"; // a version without a plug-in

// The fixture installs only 6.2.80 and 5.4.80, so kE's 9.9.9 is a version present on a terminal
// that has no installed plug-in.
class Versions : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        // When the base fixture has skipped the test, no versions or terminals are set up.
        if (IsSkipped()) return;
        installVersions({"6.2.80", "5.4.80"});
        addTerminal(kA, {{"version", "6.2.80"}, {"ip", "10.0.0.1"}});
        addTerminal(kB, {{"version", "6.2.80"}});
        addTerminal(kC, {{"version", "5.4.80"}, {"ip", "10.0.0.3"}});
        addTerminal(kD);
        addTerminal(kE, {{"version", "9.9.9"}});
    }
    // The MACs' last bytes of the checked rows.
    std::string checkedRows() {
        std::string out;
        for (HELEMENT box : findAll("table#terminalsVersions_list button#versionTerminal"))
            if (elementState(box) & STATE_CHECKED) out += attr(box, "tlgID").substr(15, 2) + " ";
        return out;
    }
    // Picks the option whose text equals `caption` exactly and drains the engine so the page's
    // handlers have run before the test goes on; a caption that no option has fails the test and
    // names it.
    void chooseIn(const char* select, const char* caption) {
        for (HELEMENT o : findAll((std::string("select#") + select + " option").c_str()))
            if (text(o) == caption) {
                ASSERT_TRUE(engine::chooseOption(o));
                drain();
                return;
            }
        FAIL() << caption;
    }
    // Each row's checkbox carries the terminal's full MAC in its tlgID attribute.
    HELEMENT rowBox(const char* mac) {
        return find(("button#versionTerminal[tlgID='" + std::string(mac) + "']").c_str());
    }
};

TEST_F(Versions, RowsAndSelections) {
    startOn("versions");
    std::vector<HELEMENT> rows = findAll("table#terminalsVersions_list tr");
    ASSERT_EQ(6u, rows.size()) << "a header row and the five terminals, no pseudo-terminal";
    // A row's cells run together with no separator; a terminal without an address shows "-" in its
    // place.
    EXPECT_EQ("00:1A:2B:3C:4D:0A10.0.0.16.2.80", text(rows[1]));
    EXPECT_EQ("00:1A:2B:3C:4D:0B-6.2.80", text(rows[2]));
    // rows[4] is kD, the terminal with no version file.
    EXPECT_EQ("00:1A:2B:3C:4D:0D-Без версии", text(rows[4]));
    // A version with no installed plug-in is marked " (?)".
    EXPECT_EQ("9.9.9 (?)", attr(rowBox(kE), "version"));
    std::string present;
    for (HELEMENT o : findAll("select#version_change_from option"))
        present += text(o) + ";";
    // Only versions found on terminals are listed, including the uninstalled one and the
    // no-version entry.
    EXPECT_EQ("5.4.80;6.2.80;9.9.9 (?);Без версии;", present);
    EXPECT_EQ("5.4.80", textOf("select#version_change_from caption"))
        << "the second newest installed version";

    // Each choice replaces the previous selection: after "6.2.80" checks 0A and 0B, "Без версии"
    // leaves only 0D checked.
    const struct {
        const char* caption;
        const char* rows;
    } byVersion[] = {{"6.2.80", "0A 0B "}, {"Без версии", "0D "}, {"9.9.9 (?)", "0E "}, {"5.4.80", "0C "}};
    for (const auto& c : byVersion) {
        chooseIn("version_change_from", c.caption);
        EXPECT_TRUE(click("button#selectVersion"));
        EXPECT_EQ(c.rows, checkedRows()) << c.caption;
    }
    // The last choice, 5.4.80, matched kC alone.
    EXPECT_EQ(1, versionsCheckedCount);
    // One by one: on, off and on again counts one more; a row checked by "all" and clicked, one less.
    EXPECT_TRUE(click("button#selectNoneVersions"));
    EXPECT_EQ(0, versionsCheckedCount);
    // Three toggles of one row (on, off, on) leave that one row counted.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(engine::toggle(rowBox(kB)));
    EXPECT_EQ(1, versionsCheckedCount);
    EXPECT_TRUE(click("button#selectAllVersions"));
    EXPECT_EQ(5, versionsCheckedCount);
    // Unchecking one row after "all" lowers the count from 5 to 4.
    ASSERT_TRUE(engine::toggle(rowBox(kA)));
    EXPECT_EQ(4, versionsCheckedCount);
    EXPECT_EQ("0B 0C 0D 0E ", checkedRows());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Versions, TheQuestionsWording) {
    startOn("versions");
    // With nothing checked, the click shows a message rather than the question; IDOK answers it.
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#changeToVersion"));
    EXPECT_EQ("Norvex: Не выбрано ни одного терминала.", boxTexts().back());
    const struct {
        int count;
        const char* word;
    } cases[] = {
        {1, "терминале"}, {2, "терминалах"}, {11, "терминале"}, {21, "терминале"}, {22, "терминалах"}};
    for (const auto& c : cases) {
        // Setting the count directly shows that the noun's form follows the count alone: 1, 11 and
        // 21 take one form, 2 and 22 the other.
        versionsCheckedCount = c.count;
        desk.queueAnswer(platform::IDCANCEL);
        EXPECT_TRUE(click("button#changeToVersion"));
        EXPECT_EQ("Norvex: Установить на " + std::to_string(c.count) + " " + c.word + " версию 6.2.80?",
                  boxTexts().back());
    }
    EXPECT_EQ(platform::MB_OKCANCEL, desk.boxes().back().flags);
    // Every question in the loop was answered with Cancel, so kA keeps its 6.2.80.
    EXPECT_EQ("6.2.80", fdktest::readFile(folderOf(kA) + "version")) << "Cancel changes nothing";
    EXPECT_EQ(0, closeAndRun());
}

// A change writes the version file of exactly the checked terminals (their records follow), or deletes
// it for "Без версии"; the page is built again.
TEST_F(Versions, ChangeWritesTheCheckedTerminalsVersionFiles) {
    startOn("versions");
    // kD (no version) and kE (uninstalled 9.9.9) are the two terminals changed.
    ASSERT_TRUE(engine::toggle(rowBox(kD)));
    ASSERT_TRUE(engine::toggle(rowBox(kE)));
    chooseIn("version_change_to", "5.4.80");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#changeToVersion"));
    EXPECT_EQ("Norvex: Установить на 2 терминалах версию 5.4.80?", boxTexts().back());
    EXPECT_EQ("5.4.80", fdktest::readFile(folderOf(kD) + "version"));
    EXPECT_EQ("5.4.80", fdktest::readFile(folderOf(kE) + "version"));
    EXPECT_EQ("6.2.80", fdktest::readFile(folderOf(kA) + "version"));
    EXPECT_EQ("5.4.80", attr(rowBox(kE), "version")) << "the page shows the new versions";
    // A completed change leaves no row checked.
    EXPECT_EQ(0, versionsCheckedCount);
    terminal* e = findTerminalByMacText(u"00:1A:2B:3C:4D:0E");
    ASSERT_NE(nullptr, e);
    // The terminal's record now points at the installed 5.4.80 plug-in.
    EXPECT_EQ(findVersionPlugin("5.4.80"), e->plugin);

    // After the first change only kA and kB still have 6.2.80, so these are the rows checked.
    chooseIn("version_change_from", "6.2.80");
    EXPECT_TRUE(click("button#selectVersion"));
    chooseIn("version_change_to", "Без версии");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#changeToVersion"));
    EXPECT_FALSE(fdktest::fileExists(folderOf(kA) + "version"));
    EXPECT_FALSE(fdktest::fileExists(folderOf(kB) + "version"));
    // kC was not checked and keeps its file.
    EXPECT_EQ("5.4.80", fdktest::readFile(folderOf(kC) + "version"));
    EXPECT_EQ(nullptr, findTerminalByMacText(u"00:1A:2B:3C:4D:0A")->plugin);
    // Only the two questions were shown, so neither change produced an error box.
    EXPECT_EQ(2u, boxTexts().size());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Versions, AVersionFileThatCannotBeWritten) {
    // A directory at the version file's path makes writing that file fail.
    std::filesystem::create_directories(folderOf(kD) + "version");
    startOn("versions");
    ASSERT_TRUE(engine::toggle(rowBox(kD)));
    // One answer for the question and one for the error box that follows it.
    desk.queueAnswers({platform::IDOK, platform::IDOK});
    EXPECT_TRUE(click("button#changeToVersion"));
    ASSERT_EQ(2u, boxTexts().size());
    EXPECT_EQ("Ошибка: Невозможно сохранить файл version. Убедитесь, что у вас достаточно прав для доступа к "
              "файлу.",
              boxTexts()[1]);
    EXPECT_EQ(0, closeAndRun());
}

// With the restart box checked, a changed terminal with an address is told to restart; one without
// an address is changed all the same and told nothing.
TEST_F(Versions, ChangeWithRestart) {
    constexpr const char* kF = "00:1A:2B:3C:4D:0F";
    // The simulator gets its own address pair; kF's address below is the second one, where the
    // simulator listens.
    termsim::peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
    ASSERT_TRUE(peers.ok());
    addTerminal(kF, {{"version", "6.2.80"}, {"ip", "10.77.0.2"}});
    startOn("versions");
    std::string record = dir.path() + "events";
    ASSERT_GT(termsim::startSimulator(peers, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", dir.path(),
                                      {"--mac", kF, "--address", "10.77.0.2", "--record", record}),
              0);
    ASSERT_TRUE(engine::toggle(rowBox(kF)));
    ASSERT_TRUE(engine::toggle(rowBox(kD)));
    // Checking the restart box makes the change also restart changed terminals that have an
    // address.
    ASSERT_TRUE(engine::toggle(find("button#restartChangedVersions")));
    chooseIn("version_change_to", "5.4.80");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#changeToVersion"));
    // kD has no address, yet no error box appears for it.
    EXPECT_EQ(1u, boxTexts().size()) << "the question alone";
    EXPECT_EQ("5.4.80", fdktest::readFile(folderOf(kF) + "version"));
    EXPECT_EQ("5.4.80", fdktest::readFile(folderOf(kD) + "version"));
    std::string events;
    // Waits until the simulator has recorded at least one whole line.
    fdktest::waitUntil([&] { return (events = fdktest::readFile(record)).find('\n') != std::string::npos; });
    // Exactly one line: kF is told to restart and kD is told nothing.
    EXPECT_EQ(std::string("rsh ") + kF + " restart\n", events);
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
