/*
 * Exercises the strokaW/strokaA string classes, the fixed-capacity nvvector, nameList and the
 * heapmem buffer, all inside the Strings fixture. Many tests arm fdkheap::failAllocations so that
 * an allocation fails, then check that the object still holds a consistent value. Several tests
 * also compare internalErrors() against the exact list of tags that the failing calls record.
 * TearDown resets the failure setting so that no test leaves failures armed for the next one.
 */
#include <gtest/gtest.h>

#include "allocator.h"
#include "heapmem.h"
#include "nameList.h"
#include "nvvector.h"
#include "stroka.h"
#include "testsupport.h"

namespace {

class Strings : public fdktest::LoggedTest {
  protected:
    // Disarming before the base teardown means no failure armed by a test can reach the base
    // teardown or the next test.
    void TearDown() override {
        fdkheap::failAllocations(0, 0);
        LoggedTest::TearDown();
    }
};

// Every empty value, whether default-built or built from nullptr, points at the one shared
// strokaW::emptyText() buffer. A zero-length assign or append returns 0 and leaves the value on
// that buffer, and so does clear().
TEST_F(Strings, EmptyValuesShareOneStaticText) {
    strokaW a, b;
    strokaA c(nullptr);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(0u, a.length);
    EXPECT_EQ(u'\0', a.text[0]);
    EXPECT_EQ(a.text, a.textRef);
    EXPECT_EQ(0u, c.lengthRef);
    EXPECT_EQ(0u, a.assign(u"abc", 0));
    EXPECT_EQ(0u, a.append(u"abc", 0));
    EXPECT_EQ(strokaW::emptyText(), a.text);
    a.clear();
    EXPECT_EQ(strokaW::emptyText(), a.text);
}

// Copy construction and copy assignment each give the new object its own text. textRef and
// lengthRef alias the members of the same object, so b's lengthRef reads 7 after one unit is
// appended to the six-letter text, while a stays unchanged.
TEST_F(Strings, CopiesAreDeepAndReferencesFollowTheObject) {
    strokaW a(u"Привет");
    strokaW b(a);
    strokaW c;
    c = a;
    EXPECT_NE(a.text, b.text);
    EXPECT_NE(a.text, c.text);
    EXPECT_EQ(std::u16string(u"Привет"), b.text);
    EXPECT_EQ(b.text, b.textRef);
    EXPECT_EQ(&b.length, &b.lengthRef);
    b.appendZ(u"!");
    EXPECT_EQ(7u, b.lengthRef);
    EXPECT_EQ(std::u16string(u"Привет"), a.text);
}

// The narrow-to-wide paths differ in signedness. char 0xE9 is -23 when signed, so fromAscii,
// appendNarrowZ and assignAscii give 0xFFE9, and 0xFF gives 0xFFFF. The unsigned-char appendNarrow
// overload gives 0x00E9.
TEST_F(Strings, WideningAndNarrowing) {
    struct Case {
        const char* name;
        std::u16string got;
        std::u16string want;
    };
    const char e9[] = {char(0xE9), 0};
    const unsigned char e9u[] = {0xE9};
    strokaW unsignedWide;
    unsignedWide.appendNarrow(e9u, 1);
    strokaW signedAppend;
    signedAppend.appendNarrowZ(e9);
    strokaW assigned;
    assigned.assignAscii("ab\xff", 3);
    const Case cases[] = {
        {"fromAscii sign-extends", strokaW::fromAscii(e9).text, u"\xFFE9"},
        {"appendNarrow unsigned overload", unsignedWide.text, u"\x00E9"},
        {"appendNarrowZ sign-extends", signedAppend.text, u"\xFFE9"},
        {"assignAscii", assigned.text, u"ab\xFFFF"},
        {"7-bit text", strokaW::fromAscii("Norvex").text, u"Norvex"},
        {"fromNarrowStroka", strokaW::fromNarrowStroka(strokaA("x\x80")).text, u"x\xFF80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, c.got) << c.name;

    // Wide-to-narrow keeps only the low byte of each unit: U+0424 becomes 0x24, U+0142 becomes
    // 0x42 and U+FFFF becomes 0xFF.
    EXPECT_EQ(std::string("\x24"), strokaA::fromWide(u"\u0424").text);
    strokaA narrowed;
    narrowed.assignFromWide(u"A\u0142\uFFFF", 3);
    EXPECT_EQ(std::string("A\x42\xFF"), narrowed.text);
}

// Each assign and append returns the resulting length: 3 after "abc", 5 after two more units and 6
// after one narrow byte. assignW(nullptr) empties the value.
TEST_F(Strings, AssignAndAppend) {
    strokaW w;
    EXPECT_EQ(3u, w.assignW(u"abc"));
    EXPECT_EQ(5u, w.append(u"de", 2));
    EXPECT_EQ(6u, w.appendNarrow("f", 1));
    EXPECT_EQ(std::u16string(u"abcdef"), w.text);
    EXPECT_EQ(2u, w.assignAsciiZ("xy"));
    EXPECT_EQ(std::u16string(u"xy"), w.text);
    strokaW other(u"other");
    w.assignFrom(other);
    EXPECT_EQ(std::u16string(u"other"), w.text);
    w.assignW(nullptr);
    EXPECT_EQ(0u, w.length);
    strokaA a;
    a.assignZ("hello");
    EXPECT_EQ(std::string("hello"), a.text);

    strokaW x(u"first"), y(u"second");
    swap(x, y);
    EXPECT_EQ(std::u16string(u"second"), x.text);
    EXPECT_EQ(std::u16string(u"first"), y.text);
}

// With one allocation armed to fail, both calls return 0. assign leaves the shared empty text, and
// append keeps the previous "abc" of length 3.
TEST_F(Strings, AllocationFailuresKeepAConsistentValue) {
    strokaW w;
    fdkheap::failAllocations(0, 1);
    EXPECT_EQ(0u, w.assign(u"abc", 3));
    EXPECT_EQ(strokaW::emptyText(), w.text);
    EXPECT_EQ(0u, w.length);

    w.assign(u"abc", 3);
    fdkheap::failAllocations(0, 1);
    EXPECT_EQ(0u, w.append(u"def", 3));
    EXPECT_EQ(std::u16string(u"abc"), w.text);
    EXPECT_EQ(3u, w.length);

    // Each of the two failed allocations above records its own tag.
    EXPECT_EQ((std::vector<std::string>{"stroka:19", "stroka:55"}), internalErrors());
}

// The vector holds 4 pointers. The fifth push is refused and at(4) returns nullptr, and each of
// these two calls records a tag.
TEST_F(Strings, PointerVectorLimitsAreReported) {
    nvvector<int*, 4> v;
    int values[5] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(v.push(&values[i]));
    EXPECT_FALSE(v.push(&values[4]));
    EXPECT_EQ(4u, v.sizeRef);
    EXPECT_EQ(nullptr, v.at(4));
    EXPECT_EQ(&values[2], v.at(2));
    EXPECT_EQ((std::vector<std::string>{"nvvector:185", "nvvector:268"}), internalErrors());
}

// erase(0) deletes the owned string, moves the rest down and sets the freed last slot to nullptr.
// With count 2, erase(2) is refused and tagged.
TEST_F(Strings, OwningVectorEraseDeletesAndShifts) {
    nvvector<strokaA*, 3> v;
    v.push(new strokaA("a"));
    v.push(new strokaA("b"));
    v.push(new strokaA("c"));
    EXPECT_TRUE(v.erase(0));
    EXPECT_EQ(2u, v.count);
    EXPECT_EQ(std::string("b"), v.at(0)->text);
    EXPECT_EQ(nullptr, v.items[2]);
    EXPECT_FALSE(v.erase(2));
    EXPECT_EQ((std::vector<std::string>{"nvvector:224"}), internalErrors());
    v.clearItems();
    EXPECT_EQ(0u, v.count);
}

// Capacity is 2, and addIfAbsent refuses the duplicate 7. Across the refused pushes and adds, the
// out-of-range at and the erase past count, four tags are recorded in the order listed.
TEST_F(Strings, ValueVectorLimitsAreReported) {
    nvvector<uint32_t, 2> v;
    EXPECT_TRUE(v.addIfAbsent(7));
    EXPECT_FALSE(v.addIfAbsent(7));
    EXPECT_TRUE(v.push(8));
    EXPECT_FALSE(v.push(9));
    EXPECT_EQ(7u, v.at(5)); // out of range gives item 0
    EXPECT_FALSE(v.addIfAbsent(10));
    EXPECT_TRUE(v.erase(0));
    EXPECT_EQ(8u, v.at(0));
    EXPECT_FALSE(v.erase(1));
    EXPECT_EQ((std::vector<std::string>{"nvvector:350", "nvvector:406", "nvvector:362", "nvvector:440"}),
              internalErrors());
}

// pushUnique takes a value and compares it with the values already stored, so a second 5 is
// refused. 7 is refused because both slots are used.
TEST_F(Strings, PushUniqueKeepsOneCopy) {
    nvvector<uint64_t*, 2> v;
    EXPECT_TRUE(v.pushUnique(uint64_t(5)));
    EXPECT_FALSE(v.pushUnique(uint64_t(5)));
    EXPECT_TRUE(v.pushUnique(uint64_t(6)));
    EXPECT_FALSE(v.pushUnique(uint64_t(7)));
    EXPECT_EQ((std::vector<std::string>{"nvvector:197"}), internalErrors());
    v.clearItems();
}

// Copying a nameList copies each name into a new strokaA. eraseByName matches case-sensitively and
// returns false on an empty list.
TEST_F(Strings, NameListDeepCopyAndEraseByName) {
    nameList a;
    a.push(new strokaA("base"));
    a.push(new strokaA("Office"));
    nameList b(a);
    ASSERT_EQ(2u, b.count);
    EXPECT_NE(a.items[0], b.items[0]);
    EXPECT_EQ(std::string("Office"), b.items[1]->text);

    EXPECT_FALSE(b.eraseByName("office")); // case matters
    EXPECT_TRUE(b.eraseByName("Office"));
    EXPECT_EQ(1u, b.count);
    EXPECT_FALSE(nameList().eraseByName("x"));

    // Assignment replaces c's old name with copies of a's two names.
    nameList c;
    c.push(new strokaA("old"));
    c = a;
    EXPECT_EQ(2u, c.count);
    EXPECT_EQ(std::string("base"), c.items[0]->text);

    // A failed element copy leaves an empty name and the copy goes on.
    fdkheap::failAllocations(0, 1);
    nameList d(a);
    ASSERT_EQ(2u, d.count);
    EXPECT_EQ(0u, d.items[0]->length);
    EXPECT_EQ(std::string("Office"), d.items[1]->text);
}

// heapmem never shrinks. resize(n, true) zeroes only the first n bytes, and resize(0) frees the
// buffer, leaving data nullptr and size 0. A newly built buffer starts with zero bytes, so it
// reads as empty text.
TEST_F(Strings, HeapmemGrowsOnlyAndStartsAsEmptyText) {
    heapmem m;
    EXPECT_TRUE(m.resize(1, false));
    EXPECT_EQ(1u, m.size);
    EXPECT_EQ(0, m.data[0]);
    EXPECT_TRUE(m.resize(8, false));
    EXPECT_EQ(8u, m.sizeRef);
    memset(m.data, 0x55, 8);
    EXPECT_TRUE(m.resize(4, false));
    EXPECT_EQ(8u, m.size); // never shrinks
    EXPECT_EQ(0x55, m.data[3]);
    EXPECT_TRUE(m.resize(4, true));
    EXPECT_EQ(0, m.data[3]);
    EXPECT_EQ(0x55, m.data[4]); // only the first n bytes are zeroed
    EXPECT_TRUE(m.resize(0, false));
    EXPECT_EQ(nullptr, m.data);
    EXPECT_EQ(0u, m.size);

    heapmem fresh(16, false);
    EXPECT_EQ(0, fresh.data[0]);
    EXPECT_EQ(0, fresh.data[1]);

    // A size of 0xFFFFFFF0 is refused. A failed first allocation leaves data null, a failed growth
    // keeps the old 4 bytes, and a failed allocation in the constructor adds the last of the five
    // tags.
    EXPECT_FALSE(m.resize(0xFFFFFFF0u, false));
    fdkheap::failAllocations(0, 1);
    EXPECT_FALSE(m.resize(4, false));
    EXPECT_EQ(nullptr, m.data);
    m.resize(4, false);
    fdkheap::failAllocations(0, 1);
    EXPECT_FALSE(m.resize(64, false));
    EXPECT_EQ(4u, m.size);
    fdkheap::failAllocations(0, 1);
    heapmem failed(4, false);
    EXPECT_EQ(
        (std::vector<std::string>{"heapmem:36", "heapmem:63", "heapmem:58", "heapmem:63", "heapmem:105"}),
        internalErrors());
}

} // namespace

namespace {

// Narrow append copies exactly n bytes, so the zero byte after 'c' is kept and the length reaches
// 4. equalsWide compares only the low byte of each unit. After a failed append the old "xyz"
// remains.
TEST_F(Strings, NarrowAppendAndComparisons) {
    strokaA a("ab");
    EXPECT_EQ(4u, a.append("c\0d", 2)); // bytes, not text: the zero byte is kept
    EXPECT_EQ('c', a.text[2]);
    EXPECT_EQ(0, a.text[3]);
    EXPECT_EQ(0, a.text[4]);
    EXPECT_EQ(4u, a.length);
    strokaA b("abc");
    EXPECT_TRUE(b.equals("abc"));
    EXPECT_FALSE(b.equals("ab"));
    EXPECT_FALSE(b.equals("ABC"));
    EXPECT_FALSE(b.equals(nullptr));
    EXPECT_TRUE(b.equalsWide(u"abc"));
    EXPECT_TRUE(b.equalsWide(u"\u0161bc")); // low byte of U+0161 is 'a'
    EXPECT_FALSE(b.equalsWide(u"abcd"));
    strokaA c = strokaA::fromStroka(b);
    EXPECT_NE(b.text, c.text);
    c.assignWide(u"xyz");
    EXPECT_TRUE(c.equals("xyz"));

    fdkheap::failAllocations(0, 1);
    EXPECT_EQ(0u, c.append("!", 1));
    EXPECT_TRUE(c.equals("xyz"));
}

} // namespace
