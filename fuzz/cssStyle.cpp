// Style sheets, inline declarations and url() references, each byte of the input one unit (CSS is
// written in ASCII); the rules of a sheet that parses are indexed as a document's sheet is.
#include "cssStyle.h"
#include "engineDom.h"
#include "fuzzCommon.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char16_t[]> units(new char16_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        units[i] = data[i];
    std::u16string_view text(units.get(), size);

    std::vector<std::u16string> urls;
    engine::styleSheet sheet;
    sheet.assign(engine::parseStyleSheet(text, 0, &urls));
    engine::element* any = engine::newElement("div");
    engine::styleSheet::declaringFor(sheet.find("behavior"), any);
    delete any;
    engine::parseDeclarations(text);
    engine::cssUrls(text);
    engine::selectorArgument(text);
    return 0;
}
