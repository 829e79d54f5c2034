// Selector lists as 8-bit and as UTF-16 text; a list that parses is matched against a small page, so
// what the parser keeps is used the way the engine uses it.
#include "cssSelector.h"
#include "engineDom.h"
#include "fuzzCommon.h"
#include "htmlParser.h"

#include <string_view>

namespace {

const char page[] = "<div #main .a .b title=\"x y\"><ul><li id=one class=\"sel first\">1</li>"
                    "<li name=two checked>2</li></ul><select><option value=v>o</option></select>"
                    "<p lang=ru-RU>t</p></div>";

void matchAll(engine::element* e, const engine::selectorList& list) {
    if (e->isText()) return;
    engine::matchesAny(e, list);
    for (const engine::complexSelector& s : list)
        engine::matches(e, s);
    for (engine::element* child : e->nodes)
        matchAll(child, list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Parsed once: the page is the same for every input.
    static engine::element* holder = [] {
        engine::element* e = engine::newElement("div");
        engine::useElement(e);
        engine::parseHtml(reinterpret_cast<const uint8_t*>(page), sizeof page - 1, e);
        return e;
    }();

    engine::selectorList narrow;
    if (engine::parseSelectors(std::string_view(reinterpret_cast<const char*>(data), size), narrow))
        matchAll(holder, narrow);
    size_t units = 0;
    std::unique_ptr<char16_t[]> wideText = fuzzWideText(data, size, false, units);
    engine::selectorList wide;
    if (engine::parseSelectors(std::u16string_view(wideText.get(), units), wide)) matchAll(holder, wide);
    return 0;
}
