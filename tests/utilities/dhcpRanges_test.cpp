// The DHCP ranges page on interfaces of the test's own network namespace: the rows read from ip_range,
// an interface chosen for the new row and for a range row, deleted and refused rows, and what a save
// writes (read back by the console's own loader) with the DHCP service restarted, or not restarted when
// the file could not be written.
#include <algorithm>
#include <filesystem>

#include "clock.h"
#include "ipRanges.h"
#include "servicePages.h"
#include "toolsTest.h"

namespace {

using toolstest::toolsTest;

class DhcpRanges : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        if (IsSkipped()) return;
        addInterface("fdkif1", "10.71.0.5/24");
        addInterface("fdkif2", "192.168.71.5/24");
    }
    // Each row as "first-last [hint]" in page order; "new" for the new-range row, "-" for an emptied one.
    std::string rows() {
        std::string out;
        std::vector<HELEMENT> all = findAll("table#ranges_editor tr");
        for (size_t i = 1; i < all.size(); ++i) {
            HELEMENT row = all[i];
            HELEMENT first = findElement("input#firstip_editValue", row);
            HELEMENT select = findElement("select", row);
            std::string item = !select ? "-"
                               : !first
                                   ? "new"
                                   : text(first) + "-" + text(findElement("input#lastip_editValue", row)) +
                                         " [" + text(findElement("span#comment", row)) + "]";
            out += (out.empty() ? "" : " | ") + item;
        }
        return out;
    }
    void chooseInterface(size_t row, const char* ip) {
        HELEMENT select = findElement("select", findAll("table#ranges_editor tr")[row]);
        HELEMENT option = nullptr;
        for (HELEMENT o : findAll("select option"))
            if (closestElement(o, "select") == select && text(o) == ip) option = o;
        ASSERT_NE(nullptr, option) << ip;
        ASSERT_TRUE(engine::chooseOption(option));
        drain();
    }
    // The second cell of a row, which holds its two addresses.
    HELEMENT addressCell(size_t row) {
        HELEMENT cell = nullptr;
        HTMLayoutGetNthChild(findAll("table#ranges_editor tr")[row], 1, &cell);
        return cell;
    }
    HELEMENT input(size_t row, const char* which) {
        return findElement(which, findAll("table#ranges_editor tr")[row]);
    }
};

const char* const hint10 = "Возможны адреса от 10.71.0.1\nи до 10.71.0.254";
const char* const hint192 = "Возможны адреса от 192.168.71.1\nи до 192.168.71.254";

TEST_F(DhcpRanges, RowsFromTheFileAndChosenInterfaces) {
    writeData("dhcp/ip_range", "10.71.0.100-10.71.0.150\n192.168.71.10\n10.250.0.1-10.250.0.9\n");
    startOn("dhcpranges");
    // The range outside every served subnet is not shown; a lone address is a range of one.
    EXPECT_EQ(std::string("10.71.0.100-10.71.0.150 [") + hint10 + "] | 192.168.71.10-192.168.71.10 [" +
                  hint192 + "] | new",
              rows());
    EXPECT_EQ("10.71.0.5", text(find("select[num='0'] caption")));
    EXPECT_EQ("192.168.71.5", text(find("select[num='1'] caption")));

    // An interface for the new row: its whole usable range, and a fresh new row after it.
    chooseInterface(3, "192.168.71.5");
    EXPECT_EQ(std::string("10.71.0.100-10.71.0.150 [") + hint10 + "] | 192.168.71.10-192.168.71.10 [" +
                  hint192 + "] | 192.168.71.1-192.168.71.254 [" + hint192 + "] | new",
              rows());
    EXPECT_NE(nullptr, find("select[num='2']"));
    EXPECT_NE(nullptr, find("button#editDelete[num='2']"));
    // Another interface for a range row keeps the host part of both addresses.
    chooseInterface(1, "192.168.71.5");
    EXPECT_EQ(std::string("192.168.71.100-192.168.71.150 [") + hint192 + "]",
              rows().substr(0, rows().find(" |")));
    // A range that is not in order cannot move.
    ASSERT_TRUE(engine::replaceText(input(2, "input#firstip_editValue"), "192.168.71.30"));
    desk.queueAnswer(platform::IDOK);
    chooseInterface(2, "10.71.0.5");
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Ошибка в диапазоне."}, boxTexts());
    EXPECT_EQ("192.168.71.30", text(input(2, "input#firstip_editValue")));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(DhcpRanges, SaveWritesWhatTheLoaderReadsBack) {
    writeData("dhcp/ip_range", "10.71.0.100-10.71.0.150\n192.168.71.10-192.168.71.20\n");
    services.install("Norvex DHCP", platform::SERVICE_RUNNING);
    services.install("Norvex TFTP", platform::SERVICE_RUNNING);
    startOn("dhcpranges");
    // A bad row: nothing written, its address cell marked.
    ASSERT_TRUE(engine::replaceText(input(2, "input#lastip_editValue"), "192.168.71"));
    EXPECT_EQ("error_ip", attr(input(2, "input#lastip_editValue"), "class")) << "marked while typing";
    ASSERT_TRUE(engine::typeText(input(2, "input#lastip_editValue"), std::string_view(".2")));
    EXPECT_EQ("", attr(input(2, "input#lastip_editValue"), "class"));
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveRanges"));
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Указаны некорректные диапазоны."}, boxTexts());
    EXPECT_EQ("range_error", attr(addressCell(2), "class"));
    EXPECT_EQ("", attr(addressCell(1), "class"));
    EXPECT_EQ("10.71.0.100-10.71.0.150\n192.168.71.10-192.168.71.20\n", readData("dhcp/ip_range"));

    // The bad row deleted (it stays empty on the page), a new one added, and a range of one address.
    EXPECT_TRUE(click("button#editDelete[num='1']"));
    EXPECT_EQ(std::string("10.71.0.100-10.71.0.150 [") + hint10 + "] | - | new", rows());
    chooseInterface(3, "192.168.71.5");
    ASSERT_TRUE(engine::replaceText(input(3, "input#firstip_editValue"), "192.168.71.7"));
    ASSERT_TRUE(engine::replaceText(input(3, "input#lastip_editValue"), "192.168.71.7"));
    services.calls.clear();
    {
        platform::VirtualClockScope clock;
        EXPECT_TRUE(click("button#saveRanges"));
        endServiceConnectThreads();
    }
    EXPECT_EQ("10.71.0.100-10.71.0.150\n192.168.71.7-192.168.71.7\n", readData("dhcp/ip_range"));
    // Only the DHCP service is restarted, and the page is built again from the file.
    EXPECT_EQ(1, std::count(services.calls.begin(), services.calls.end(), "stop"));
    EXPECT_NE(services.calls.end(),
              std::find(services.calls.begin(), services.calls.end(), "openService Norvex DHCP"));
    EXPECT_EQ(std::end(services.calls),
              std::find(services.calls.begin(), services.calls.end(), "openService Norvex TFTP"));
    EXPECT_EQ(8, mainState.utilityID);
    EXPECT_EQ(std::string("10.71.0.100-10.71.0.150 [") + hint10 + "] | 192.168.71.7-192.168.71.7 [" +
                  hint192 + "] | new",
              rows());
    ipRangeList loaded;
    loadIpRanges(loaded);
    ASSERT_EQ(2u, loaded.size());
    EXPECT_EQ(rectest::ipOf("192.168.71.7"), loaded[1].first);

    // Every row deleted: an empty file.
    EXPECT_TRUE(click("button#editDelete[num='0']"));
    EXPECT_TRUE(click("button#editDelete[num='1']"));
    {
        platform::VirtualClockScope clock;
        EXPECT_TRUE(click("button#saveRanges"));
        endServiceConnectThreads();
    }
    EXPECT_EQ("", readData("dhcp/ip_range"));
    EXPECT_EQ("new", rows());
    EXPECT_EQ(0, closeAndRun());
}

// A file that cannot be written: the running DHCP service is not restarted over the old ranges.
TEST_F(DhcpRanges, AFileThatCannotBeWritten) {
    services.install("Norvex DHCP", platform::SERVICE_RUNNING);
    std::filesystem::create_directories(data("dhcp/ip_range"));
    startOn("dhcpranges");
    chooseInterface(1, "10.71.0.5");
    services.calls.clear();
    EXPECT_TRUE(click("button#saveRanges"));
    EXPECT_TRUE(std::filesystem::is_directory(data("dhcp/ip_range")));
    EXPECT_EQ(std::end(services.calls), std::find(services.calls.begin(), services.calls.end(), "stop"));
    EXPECT_EQ(8, mainState.utilityID);
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
