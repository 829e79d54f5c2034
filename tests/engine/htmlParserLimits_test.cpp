// The page parser on hostile nesting: a page nested far deeper than any the program writes keeps
// every element but nests no deeper than the limit, so the tree's walks and its freeing stay on the
// stack.
#include <gtest/gtest.h>

#include <string>

#include "engineDom.h"
#include "htmlParser.h"

namespace {

struct treeShape {
    size_t elements = 0;
    size_t depth = 0; // levels of elements below the root
};

// Counted with an explicit stack: the test must not overflow where the engine might.
treeShape shapeOf(const engine::element* root) {
    treeShape shape;
    std::vector<std::pair<const engine::element*, size_t>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [e, level] = pending.back();
        pending.pop_back();
        if (level > shape.depth) shape.depth = level;
        for (const engine::element* k : e->nodes)
            if (!k->isText()) {
                ++shape.elements;
                pending.push_back({k, level + 1});
            }
    }
    return shape;
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(HtmlParserLimits, DeepNestingIsCappedAndKeepsEveryElement) {
    struct row {
        const char* name;
        size_t levels;
        size_t depth;
    };
    const row rows[] = {
        {"at the limit", engine::htmlMaxNestingDepth, engine::htmlMaxNestingDepth},
        {"one past the limit", engine::htmlMaxNestingDepth + 1, engine::htmlMaxNestingDepth},
        {"a hundred thousand open tags", 100000, engine::htmlMaxNestingDepth},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string page = repeat("<a>", r.levels) + "x" + repeat("</a>", r.levels) + "<b>after</b>";
        engine::element* holder = engine::newElement("div");
        engine::useElement(holder);
        engine::parseHtml(reinterpret_cast<const uint8_t*>(page.data()), page.size(), holder);

        treeShape shape = shapeOf(holder);
        EXPECT_EQ(r.levels + 1, shape.elements);
        EXPECT_EQ(r.depth, shape.depth);
        ASSERT_EQ(2u, holder->nodes.size());
        EXPECT_EQ("b", holder->nodes[1]->tag); // the end tags still close the whole nest
        EXPECT_EQ(u"xafter", engine::innerText(holder));

        engine::unuseElement(holder);
        engine::collectGarbage();
    }
}

TEST(HtmlParserLimits, PastTheLimitANewElementIsASiblingOfTheDeepest) {
    std::string page = repeat("<i>", engine::htmlMaxNestingDepth) + "<u>1</u><u>2</u>";
    engine::element* holder = engine::newElement("div");
    engine::useElement(holder);
    engine::parseHtml(reinterpret_cast<const uint8_t*>(page.data()), page.size(), holder);

    const engine::element* deepest = holder;
    for (size_t level = 0; level + 1 < engine::htmlMaxNestingDepth; ++level) {
        ASSERT_EQ(1u, deepest->nodes.size());
        deepest = deepest->nodes[0];
    }
    // The parent of the deepest <i> holds it and both <u>, side by side.
    ASSERT_EQ(3u, deepest->nodes.size());
    EXPECT_EQ("i", deepest->nodes[0]->tag);
    EXPECT_EQ("u", deepest->nodes[1]->tag);
    EXPECT_EQ("u", deepest->nodes[2]->tag);
    EXPECT_EQ(u"12", engine::innerText(deepest));

    engine::unuseElement(holder);
    engine::collectGarbage();
}

} // namespace
