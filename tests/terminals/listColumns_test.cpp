// The table of the terminals list's columns holds together: every flag stored once and under its own
// name, every sortable column with its number, option and order, and the lookups find each row.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "listColumns.h"

namespace {

std::u16string widened(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

TEST(ListColumns, EveryRowIsWholeAndFoundByItsKeys) {
    std::set<uint8_t> places;
    std::set<std::string> settings;
    std::set<int32_t> numbers;
    int naming = 0;
    for (const listColumn& c : listColumns) {
        SCOPED_TRACE(c.setting);
        EXPECT_TRUE(places.insert(c.stored).second) << "two flags stored in one place";
        EXPECT_LT(c.stored, listColumnCount);
        EXPECT_TRUE(settings.insert(c.setting).second);
        ASSERT_NE(nullptr, c.shown);
        ASSERT_NE(nullptr, c.menuText);
        EXPECT_EQ(&c, listColumnBySetting(widened(c.setting)));
        naming += c.names;
        bool sortable = c.number != 0;
        EXPECT_EQ(sortable, c.sortId != nullptr);
        EXPECT_EQ(sortable, c.sortCaption != nullptr);
        EXPECT_EQ(sortable, c.compare != nullptr);
        if (!sortable) continue;
        EXPECT_TRUE(numbers.insert(c.number).second);
        EXPECT_EQ(&c, listColumnBySort(c.number));
    }
    EXPECT_EQ(&listSettings::showMAC, listColumns[columnMAC].shown) << "normalise shows the MAC";
    EXPECT_TRUE(listColumns[columnMAC].names);
    EXPECT_GT(naming, 0);
    EXPECT_EQ(nullptr, listColumnBySort(0));
    EXPECT_EQ(nullptr, listColumnBySort(7));
    EXPECT_EQ(nullptr, listColumnBySetting(u"serverTime"));
    EXPECT_EQ(nullptr, listColumnBySetting(u"showmac")) << "ids compare exactly";
}

} // namespace
