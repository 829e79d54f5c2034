// The page parser on any bytes: the tree is built under a detached element and freed again.
#include "htmlParser.h"
#include "engineDom.h"
#include "fuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::element* holder = engine::newElement("div");
    engine::useElement(holder);
    engine::parseHtml(data, size, holder);
    engine::unuseElement(holder);
    engine::collectGarbage();
    return 0;
}
