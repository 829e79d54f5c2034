/*
 * Checks badString storage. Up to seven UTF-16 units stay in the object's inline buffer, and
 * longer text goes to a heap block. Copies and reassignments each keep their own text, and sources
 * are measured up to 65536 units. A failed allocation leaves the string empty and records an
 * internal error.
 */
#include <gtest/gtest.h>

#include <string>

#include "allocator.h"
#include "badString.h"
#include "testsupport.h"

namespace {

class BadString : public fdktest::LoggedTest {
  protected:
    void TearDown() override {
        // Normal allocation is restored, so a failure set up by one test cannot reach the next.
        fdkheap::failAllocations(0, 0);
        LoggedTest::TearDown();
    }
};

TEST_F(BadString, SevenUnitsStayInlineEightGoToTheHeap) {
    struct Case {
        const char16_t* text;
        uint32_t length;
        bool heap;
    } cases[] = {{nullptr, 0, false},
                 {u"", 0, false},
                 {u"1234567", 7, false},
                 {u"12345678", 8, true},
                 {u"Разрешение экрана", 17, true}};
    for (const Case& c : cases) {
        badString s(c.text);
        EXPECT_EQ(0u, s.tag);
        EXPECT_EQ(c.length, s.length);
        EXPECT_EQ(c.length, s.capacity);
        // c_str points at inlineText only while the text fits inline; "Разрешение экрана" is 17
        // units, so it goes to the heap.
        EXPECT_EQ(c.heap, s.c_str() != s.inlineText);
        EXPECT_EQ(std::u16string(c.text ? c.text : u""), std::u16string(s.c_str()));
    }
}

TEST_F(BadString, ReassignAndCopyKeepTheirOwnText) {
    badString a(u"a long value on the heap");
    // The result must be the text from the third unit on, even though it is read from the block
    // being replaced.
    a.assign(a.c_str() + 2); // from its own block
    EXPECT_EQ(u"long value on the heap", std::u16string(a.c_str()));
    badString b(a);
    EXPECT_NE(a.c_str(), b.c_str());
    a.assign(u"short");
    EXPECT_EQ(u"short", std::u16string(a.c_str()));
    EXPECT_EQ(u"long value on the heap", std::u16string(b.c_str()));
    b = a;
    EXPECT_EQ(u"short", std::u16string(b.c_str()));
    b.clear();
    EXPECT_EQ(0u, b.length);
    EXPECT_EQ(u'\0', b.c_str()[0]);
}

TEST_F(BadString, LongSourcesAreMeasuredUpTo65536Units) {
    std::u16string text(70000, u'x');
    badString s(text.c_str());
    // A 70000-unit source is cut to 65536 units, with a terminator right after them.
    EXPECT_EQ(65536u, s.length);
    EXPECT_EQ(u'\0', s.c_str()[65536]);
}

TEST_F(BadString, FailedAllocationIsReportedAndLeavesItEmpty) {
    badString s(u"old");
    fdkheap::failAllocations(0, 1);
    s.assign(u"a value too long for inline");
    EXPECT_EQ(0u, s.length);
    EXPECT_EQ(u'\0', s.c_str()[0]);
    EXPECT_EQ(std::vector<std::string>{"badString:48"}, internalErrors());
}

} // namespace
