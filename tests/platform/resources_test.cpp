// The program's resources, looked up as the engine's "res:" URLs need them: by a numbered type (an
// HTML page) or a type named by a file extension, names ignoring case.
#include <gtest/gtest.h>

#include "resources.h"

using namespace platform;

namespace {

std::string load(const resourceId& type, const resourceId& name) {
    const resourceEntry* r = findResource(type, name);
    if (!r) return "<none>";
    size_t size = 99;
    const uint8_t* bytes = loadResource(r, size);
    if (!bytes) return "<unloadable>";
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

TEST(Resources, FoundByTypeAndName) {
    clearResources();
    addResource(RT_HTML, u"about", "<html>about</html>");
    addResource(u"PNG", u"logo", "\x89PNG");
    addResource(u"css", u"empty", "");
    addResource(uint16_t(10), u"about", "raw data");
    struct row {
        resourceId type;
        resourceId name;
        const char* bytes;
    } rows[] = {
        {RT_HTML, u"about", "<html>about</html>"},
        {RT_HTML, u"ABOUT", "<html>about</html>"}, // names ignore case
        {uint16_t(10), u"about", "raw data"},      // the same name under another type
        {u"png", u"Logo", "\x89PNG"},              // so do type texts
        {u"css", u"empty", ""},                    // found, with no bytes
        {u"html", u"about", "<none>"},             // a type text is not the numbered type
        {RT_HTML, u"logo", "<none>"},
        {u"png", uint16_t(1), "<none>"},
    };
    for (auto& r : rows)
        EXPECT_EQ(r.bytes, load(r.type, r.name));

    addResource(RT_HTML, u"About", "<html>new</html>"); // replaces
    EXPECT_EQ("<html>new</html>", load(RT_HTML, u"about"));

    failResourceLoads(1);
    EXPECT_EQ("<unloadable>", load(RT_HTML, u"about"));
    EXPECT_EQ("<html>new</html>", load(RT_HTML, u"about"));
    size_t size = 5;
    EXPECT_EQ(nullptr, loadResource(nullptr, size));
    EXPECT_EQ(0u, size);
    clearResources();
    EXPECT_EQ("<none>", load(RT_HTML, u"about"));
}

} // namespace
