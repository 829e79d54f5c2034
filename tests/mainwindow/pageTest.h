// Helpers of the terminal page's tests: an installation with the sample plug-in of version 6.2.80,
// template, connection and policy files, terminals with a configuration, and the user's ways through
// the page (choosing a terminal, a tab, a context menu's item).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "GUIConfigFile.h"
#include "consoleTest.h"
#include "engineInput.h"
#include "loadEverything.h"
#include "sectionState.h"
#include "specTestSupport.h"
#include "terminal.h"

namespace pagetest {

using consoletest::utf8;
using rectest::utf16le;

// Configuration text as the console writes it: UTF-16LE after FF FE, CR LF after each line.
inline std::string configText(std::initializer_list<const char16_t*> lines) {
    std::u16string text;
    for (const char16_t* line : lines)
        text += std::u16string(line) + u"\r\n";
    return utf16le(text);
}

class pageTest : public consoletest::consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        spectest::installPlugin(dir.path() + "prog/bin/", "6.2.80", "6.2.80");
        spectest::installBootFiles(dir.path() + "prog/tftpdroot/", "6.2.80", true, false);
        fdktest::writeFile(data("everyone/all.fdk"), configText({}));
    }

    void writeTemplate(const char* name, std::initializer_list<const char16_t*> lines) {
        fdktest::writeFile(data(std::string("templates/") + name + ".fdk"), configText(lines));
    }
    void writeConnection(const char* name, std::initializer_list<const char16_t*> lines) {
        fdktest::writeFile(data(std::string("connections/") + name + ".fdk"), configText(lines));
    }
    void writePolicy(std::initializer_list<const char16_t*> lines) {
        fdktest::writeFile(data("everyone/all.fdk"), configText(lines));
    }
    // A terminal of version 6.2.80 with that config.fdk.
    void addConfigured(const char* mac, const std::string& config, const char* version = "6.2.80") {
        addTerminal(mac, {{"ip", "10.0.0.1"}, {"version", version}, {"config.fdk", config}});
    }
    std::string configOf(const char* mac) { return fdktest::readFile(folderOf(mac) + "config.fdk"); }
    // The file loaded back as the console loads it.
    GUIConfigFile loadBack(const char* mac) {
        GUIConfigFile loaded;
        std::u16string path = fromNativePath(folderOf(mac) + "config.fdk");
        EXPECT_TRUE(loaded.load(path.c_str(), findVersionPlugin("6.2.80"))) << mac;
        return loaded;
    }

    bool select(const char* mac) {
        std::string css = std::string("option[tlgID='") + mac + "'] div[name='MAC_item']";
        bool clicked = engine::click(find(css.c_str()));
        drain();
        return clicked;
    }
    bool showTab(const char* panel) {
        std::string css = std::string("div[panel=") + panel + "]";
        bool clicked = engine::click(find(css.c_str()));
        drain();
        return clicked;
    }
    // A right click on the anchor, then the item of the menu that opened.
    bool menu(HELEMENT anchor, const char* menuId, const char* itemId) {
        if (!engine::rightClick(anchor)) return false;
        std::string css = std::string("menu#") + menuId + " li#" + itemId;
        bool clicked = engine::click(find(css.c_str()));
        drain();
        return clicked;
    }
    bool click(const char* css) {
        bool clicked = engine::click(find(css));
        drain();
        return clicked;
    }
    bool drag(HELEMENT from, HELEMENT to) {
        bool dropped = engine::drag(from, to);
        drain();
        return dropped;
    }
    // The texts of the element's children, one a line.
    std::vector<std::string> childTexts(const char* css) {
        std::vector<std::string> out;
        HELEMENT parent = find(css);
        UINT count = 0;
        HTMLayoutGetChildrenCount(parent, &count);
        for (UINT i = 0; i < count; ++i) {
            HELEMENT child = nullptr;
            HTMLayoutGetNthChild(parent, i, &child);
            out.push_back(text(child));
        }
        return out;
    }
    std::string display(HELEMENT he) {
        const char16_t* value = nullptr;
        HTMLayoutGetStyleAttribute(he, "display", &value);
        return utf8(value ? value : u"");
    }
    bool disabled(const char* css) { return elementState(find(css)) & STATE_DISABLED; }
    bool checked(const char* css) { return elementState(find(css)) & STATE_CHECKED; }
    std::string value(const char* css) { return text(find(css)); }
};

} // namespace pagetest
