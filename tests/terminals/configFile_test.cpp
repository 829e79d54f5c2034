/*
 * Tests configFile without the GUI layer. Keywords ("template", "connection", "first screen
 * [hidden]", "next screen", "M2_next screen") place each line on the terminal, screen or entry
 * level, and list limits fail the load rather than drop lines. Saving uses the console layout,
 * refuses names that would not read back, and copies, screen indexing and flattening are checked.
 * lines() joins with CRLF, utf16() adds a byte-order mark and encodes, and load() writes raw bytes
 * then loads. TearDown clears the shared lists some tests fill.
 */
#include <gtest/gtest.h>

#include "CLSI.h"
#include "configFile.h"
#include "modelTestSupport.h"

using namespace cfgtest;
using namespace modeltest;

namespace {

std::string lines(const std::vector<std::string>& text) {
    std::string out;
    for (const std::string& line : text)
        out += line + "\r\n";
    return out;
}

class ConfigFile : public loggedConfigTest {
  protected:
    void TearDown() override {
        resetLists();
        loggedConfigTest::TearDown();
    }
    std::string target() const { return dir.file("config.fdk"); }
    std::u16string path() const { return wide(target()); }
    // Bytes are written as given, so tests can supply 8-bit text without a byte-order mark.
    bool load(configFile& config, const std::string& bytes, const versionSpec* spec) {
        fdktest::writeFile(target(), bytes);
        return config.load(path().c_str(), spec);
    }
    static std::string utf16(const std::vector<std::string>& text) {
        return "\xff\xfe" + utf16le(wide(lines(text)));
    }
};

TEST_F(ConfigFile, LinesArePlacedByKeywordsAndLevels) {
    struct {
        std::vector<std::string> text;
        bool withSpec;
        bool loads;
        std::string picture;
        std::vector<std::string> errors;
    } cases[] = {
        {{"a=1", "b=2"}, false, true, "opts[a=1,b=2] m1{[]}", {}},
        {{"template office", "a=1", "template office"},
         false,
         true,
         "opts[a=1] tmpl[office,office] m1{[]}",
         {}},
        {{"first screen hidden", "a=1", "connection x", "b=2"}, false, true, "opts[a=1] m1{H[x(b=2)]}", {}},
        {{"next screen", "first screen hidden"}, false, false, "", {"configFile:212", "configFile:212"}},
        {{"next screen", "b=2", "connection y"}, false, true, "opts[] m1{[] | [(b=2) y()]}", {}},
        {{"connection", "b=2"}, false, true, "opts[] m1{[(b=2)]}", {}},
        {{"template"}, false, false, "", {"configFile:199", "configFile:199"}},
        {{"next screen", "next screen", "next screen"}, false, true, "opts[] m1{[] | [] | [] | []}", {}},
        {{"next screen", "next screen", "next screen", "next screen"},
         false,
         false,
         "",
         {"configFile:220", "configFile:220"}},
        {{"M2_next screen", "M2_next screen", "M2_next screen", "M2_next screen hidden", "M2_next screen"},
         false,
         false,
         "",
         {"configFile:252", "configFile:252"}},
        {{"FIRST SCREEN HIDDEN", "Connection A", "NEXT Screen", "CONNECTION b", "m2_next SCREEN",
          "connection c", "x=1"},
         false,
         true,
         "opts[] m1{H[A()] | [b()]} m2{[c(x=1)]}",
         {}},
        {{"next screenhidden", "next screen hiddenHIDDEN", "next screen \t hidden"},
         false,
         true,
         "opts[] m1{[] | H[] | H[] | H[]}",
         {}},
        {{"next screen hidden hidden"},
         false,
         false,
         "",
         {"configFile:112", "configFile:223", "configFile:112", "configFile:223"}},
        {{"next screens"},
         false,
         false,
         "",
         {"configFile:112", "configFile:223", "configFile:112", "configFile:223"}},
        {{"first hidden"},
         false,
         false,
         "",
         {"configFile:112", "configFile:213", "configFile:112", "configFile:213"}},
        // With the version: parameters go by their level, under the version's spelling; unknown
        // names keep their place.
        {{"banner=hi", "connection x", "refresh=75", "nosuch=1", "server=h", "RESOLUTION=auto"},
         true,
         true,
         "opts[Banner=hi,refresh=75] m1{[x(nosuch=1,server=h,resolution=auto)]}",
         {}},
        {{"server=h", "refresh=70"}, true, true, "opts[server=h,refresh=70] m1{[]}", {"configFile:191"}},
        {{"M2_next screen", "connection c", "server=h", "usb=on"},
         true,
         true,
         "opts[usb=on] m1{[]} m2{[c(server=h)]}",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lines(c.text));
        fdktest::writeFile(target(), utf16(c.text));
        configFile config;
        size_t before = internalErrors().size();
        EXPECT_EQ(config.load(path().c_str(), c.withSpec ? &testSpec : nullptr), c.loads);
        std::vector<std::string> errors = internalErrors();
        errors.erase(errors.begin(), errors.begin() + before);
        // A failed load ends with the rename report, which is dropped before comparing; the
        // .broken copy is removed so the next row starts clean.
        if (!c.loads) {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.back(), "errorCFHandler_rename:65");
            errors.pop_back();
            std::filesystem::remove(target() + ".broken");
        } else {
            EXPECT_EQ(describe(config), c.picture);
        }
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(ConfigFile, ListLimitsFailTheLoadInsteadOfLosingOrMisplacingLines) {
    auto build = [](const std::string& keyword, int n) {
        std::vector<std::string> text;
        for (int i = 0; i < n; ++i)
            text.push_back(keyword + std::to_string(i));
        return text;
    };
    // 42 connections on one screen load, and an option after them still fits; the 43rd is refused.
    std::vector<std::string> connections = build("connection c", 42);
    connections.push_back("server=h");
    struct {
        std::vector<std::string> text;
        bool loads;
        std::string brokenLine;
    } cases[] = {
        {build("k=", 200), true, ""},
        {build("k", 201), false, "k200"},
        {build("template t", 100), true, ""},
        {build("template t", 101), false, "template t100"},
        {connections, true, ""},
        {build("connection c", 43), false, "connection c42"},
    };
    // "k=0" .. are one key; name them apart.
    for (int i = 0; i < 200; ++i)
        cases[0].text[i] = "k" + std::to_string(i) + "=v";
    for (int i = 0; i < 201; ++i)
        cases[1].text[i] = "k" + std::to_string(i) + "=v";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.back());
        fdktest::writeFile(target(), utf16(c.text));
        configFile config;
        size_t before = internalErrors().size();
        EXPECT_EQ(config.load(path().c_str(), nullptr), c.loads);
        std::vector<std::string> errors = internalErrors();
        errors.erase(errors.begin(), errors.begin() + before);
        if (c.loads) {
            EXPECT_TRUE(errors.empty());
            continue;
        }
        // Refused on both offers, then the file is set aside with the line that did not fit.
        EXPECT_EQ(errors,
                  (std::vector<std::string>{"nvvector:185", "nvvector:185", "errorCFHandler_rename:65"}));
        EXPECT_FALSE(fdktest::fileExists(target()));
        std::string broken = fdktest::readFile(target() + ".broken");
        // The copy has no byte-order mark, so its first 23 characters plus the line's length, at
        // two bytes each, are the reason prefix.
        EXPECT_EQ(broken.substr(0, 2 * (23 + c.brokenLine.size())),
                  utf16le(u"# Failed to load line: " + wide(c.brokenLine)));
        std::filesystem::remove(target() + ".broken");
    }
}

TEST_F(ConfigFile, SaveWritesTheConsoleLayout) {
    configFile config;
    ASSERT_TRUE(
        load(config,
             lines({"# hand-written", "b=2", "connection x", "template t1", "first screen hidden", "a=1",
                    "next screen", "next screen", "connection y", "template t2", "M2_next screen hidden"}),
             nullptr));
    // Screen 1 is empty and template t2 appears after the screens, yet templates are collected in
    // order.
    EXPECT_EQ(describe(config), "opts[b=2] tmpl[t1,t2] m1{H[x(a=1)] | [] | [y()]} m2{H[]}");
    ASSERT_TRUE(config.save(path().c_str()));
    // Every screen is written with an entry, so the file reads back as it was saved.
    std::string expected = utf16({"b=2", "template t1", "template t2", "first screen hidden", "connection x",
                                  "a=1", "next screen", "connection ", "next screen", "connection y",
                                  "M2_next screen hidden", "connection "});
    EXPECT_EQ(fdktest::readFile(target()), expected);

    configFile again;
    ASSERT_TRUE(again.load(path().c_str(), nullptr));
    ASSERT_TRUE(again.save(path().c_str()));
    EXPECT_EQ(fdktest::readFile(target()), expected);

    // Only global options: one first-monitor screen with one empty entry.
    configFile plain;
    plain.options.set("a", u"1", nullptr);
    ASSERT_TRUE(plain.save(path().c_str()));
    EXPECT_EQ(fdktest::readFile(target()), utf16({"a=1", "connection "}));
    configFile reread;
    ASSERT_TRUE(reread.load(path().c_str(), nullptr));
    EXPECT_EQ(describe(reread), "opts[a=1] m1{[()]}");

    // Without a first-monitor screen nothing is written.
    configFile none;
    // A fresh config has one first-monitor screen; removing it leaves nothing save can write, with
    // one report.
    none.removeLastScreen(false);
    EXPECT_FALSE(none.save(path().c_str()));
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"configFile:426"}));
}

TEST_F(ConfigFile, NamesThatWouldNotReadBackAreRefused) {
    fdktest::writeFile(target(), "old");
    struct {
        std::string name;
        bool asTemplate;
    } cases[] = {
        {"office\r\nrefresh=1", true},
        {"a\nb", false},
        {"x#y", true},
        {"ok\r", false},
        {"office ", true}, // the reader trims the blank
        {" share", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configFile config;
        if (c.asTemplate) {
            config.templateNames.push(new strokaA(c.name.c_str()));
        } else {
            config.screens.items[0]->connections.push(new configConnection(wide(c.name).c_str()));
        }
        EXPECT_FALSE(config.save(path().c_str()));
        EXPECT_EQ(fdktest::readFile(target()), "old");
    }
    // One report per refused name, and the message names the first offending line.
    EXPECT_EQ(internalErrors(), std::vector<std::string>(std::size(cases), "errorCFHandler_rename:90"));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0], "File: " + target() + ", error: Failed to save line: template office");

    // A name read from a file keeps the low byte of each unit: U+010A becomes a line feed.
    configFile read;
    ASSERT_TRUE(load(read, "\xff\xfe" + utf16le(u"template a\u010Arefresh=1\r\n"), nullptr));
    EXPECT_EQ(std::string(read.templateNames.items[0]->text), "a\nrefresh=1");
    std::string before = fdktest::readFile(target());
    EXPECT_FALSE(read.save(path().c_str()));
    EXPECT_EQ(fdktest::readFile(target()), before);

    // A trailing backslash would join the next line; it is kept by ending the line with "#".
    configFile slash;
    slash.screens.items[0]->connections.push(new configConnection(u"share\\"));
    slash.screens.items[0]->connections.items[0]->options.set("a", u"1", nullptr);
    ASSERT_TRUE(slash.save(path().c_str()));
    EXPECT_EQ(fdktest::readFile(target()), utf16({"connection share\\#", "a=1"}));
    configFile back;
    ASSERT_TRUE(back.load(path().c_str(), nullptr));
    EXPECT_EQ(describe(back), "opts[] m1{[share\\(a=1)]}");
}

TEST_F(ConfigFile, ScreensAreReadAndChangedByIndex) {
    configFile config;
    ASSERT_TRUE(load(config,
                     lines({"connection a", "connection b", "x=1", "next screen hidden", "M2_next screen",
                            "connection c"}),
                     nullptr));
    // ensureScreens gives the hidden empty screen an unnamed entry, shown as "()".
    config.ensureScreens();
    EXPECT_EQ(describe(config), "opts[] m1{[a() b(x=1)] | H[()]} m2{[c()]}");

    // Screen queries take an index and a monitor flag.
    EXPECT_TRUE(config.screenHasSeveralConnections(0, false));
    EXPECT_FALSE(config.screenHasSeveralConnections(1, false));
    EXPECT_TRUE(config.isScreenHidden(1, false));
    EXPECT_FALSE(config.isScreenEmpty(0, false));
    EXPECT_TRUE(config.isScreenEmpty(1, false));
    EXPECT_TRUE(config.isScreenEmpty(0, true)); // named but not bound, without parameters
    // Hides second-monitor screen 0; the picture below shows it as H.
    EXPECT_TRUE(config.setScreenHidden(0, true, true));
    EXPECT_TRUE(config.isScreenHidden(0, true));
    EXPECT_TRUE(internalErrors().empty());

    // Out-of-range or negative indices return false or null and add a report instead of touching
    // anything.
    EXPECT_FALSE(config.isScreenHidden(4, false));
    EXPECT_FALSE(config.setScreenHidden(-1, true, false));
    EXPECT_FALSE(config.screenHasSeveralConnections(5, true));
    EXPECT_FALSE(config.isScreenHidden(2, false));
    EXPECT_FALSE(config.isScreenEmpty(2, false));
    EXPECT_EQ(internalErrors(),
              (std::vector<std::string>{"configFile:151", "configFile:157", "configFile:171", "nvvector:268",
                                        "configFile:267"}));

    // setScreen fills the gap with empty screens; the copy is deep.
    configScreen copy(*config.screenAt(0, false));
    // Index 2 on a second monitor with one screen: index 1 is filled with an empty screen.
    // Changing the copy afterwards must not show in the config.
    EXPECT_TRUE(config.setScreen(2, copy, true));
    copy.connections.items[1]->options.set("x", u"changed", nullptr);
    EXPECT_EQ(describe(config), "opts[] m1{[a() b(x=1)] | H[()]} m2{H[c()] | [] | [a() b(x=1)]}");
    // Index 4 on the first monitor is refused and adds a report.
    EXPECT_FALSE(config.setScreen(4, copy, false));
    EXPECT_EQ(config.screenAt(3, true), nullptr);
    EXPECT_EQ(config.screenAt(-1, true), nullptr);
    EXPECT_EQ(internalErrors().back(), "configFile:243");

    // The fourth second-monitor screen fits, the fifth is refused, and removal brings the count
    // back to three.
    EXPECT_TRUE(config.addScreen(true));
    EXPECT_FALSE(config.addScreen(true));
    EXPECT_EQ(internalErrors().back(), "nvvector:185");
    EXPECT_TRUE(config.removeLastScreen(true));
    EXPECT_EQ(config.screens2.count, 3u);

    optionList corrections(sectionConnection);
    corrections.set("server", u"h", nullptr);
    EXPECT_TRUE(config.setOptionsAt(corrections, 1, 0, false));
    EXPECT_EQ(optionsText(config.screens.items[1]->connections.items[0]->options), "server=h");
    // Screen and entry -1 replace the terminal options, mask included.
    EXPECT_TRUE(config.setOptionsAt(corrections, -1, -1, false));
    EXPECT_EQ(config.options.mask, sectionConnection); // the global options take the mask too
    // A missing screen, a missing entry, and an entry index given without a screen all fail, each
    // with a report.
    EXPECT_FALSE(config.setOptionsAt(corrections, 3, 0, false));
    EXPECT_FALSE(config.setOptionsAt(corrections, 0, 2, false));
    EXPECT_FALSE(config.setOptionsAt(corrections, -1, 0, true));
    auto errors = internalErrors();
    EXPECT_EQ(std::vector<std::string>(errors.end() - 3, errors.end()),
              (std::vector<std::string>{"configFile:532", "configFile:534", "configFile:532"}));

    // The whole configuration copies deeply; the copy keeps the entries' bound files.
    configFile whole(config);
    GUIConnectionsFile file("c");
    whole.screens2.items[0]->connections.items[0]->file = &file;
    configFile second;
    second = whole;
    EXPECT_EQ(second.screens2.items[0]->connections.items[0]->file, &file);
    whole.screens.items[0]->connections.items[0]->name.assignZ("renamed");
    EXPECT_EQ(describe(second), describe(config));
    EXPECT_FALSE(second.isScreenEmpty(0, true)); // a bound file makes the screen not empty
}

TEST_F(ConfigFile, EntryNamesParametersAndDisplayNames) {
    GUIConnectionsFile file("rdp");
    file.set("server", u"file-host", nullptr);
    file.set("resolution", u"auto", nullptr);

    configConnection entry(u"rdp");
    entry.options.set("server", u"own-host", nullptr);
    // findOption looks in the entry's own options first, then in the bound file, ignoring the
    // key's case.
    EXPECT_EQ(entry.findOption("resolution"), nullptr);
    entry.file = &file;
    EXPECT_EQ(text(entry.findOption("SERVER")->value), u"own-host");
    EXPECT_EQ(text(entry.findOption("resolution")->value), u"auto");
    EXPECT_EQ(entry.findOption("missing"), nullptr);

    struct {
        const char16_t* own;  // own "displayName", or null
        const char16_t* file; // the file's "displayName", or null
        bool bound;
        const char16_t* name;
        std::u16string expected;
    } cases[] = {
        {u"Mine", u"File's", true, u"rdp", u"Mine"},   {u"", u"File's", true, u"rdp", u"File's"},
        {nullptr, u"", true, u"rdp", u"rdp"},          {nullptr, nullptr, false, u"rdp", u"rdp"},
        {nullptr, nullptr, false, u"", u"Connection"},
    };
    for (const auto& c : cases) {
        GUIConnectionsFile bound(toNativePath(c.name).c_str());
        if (c.file) bound.set("displayName", c.file, nullptr);
        configConnection item(c.name);
        if (c.own) item.options.set("displayName", c.own, nullptr);
        if (c.bound) item.file = &bound;
        EXPECT_EQ(text(item.displayName()), c.expected);
    }

    // The copy shares the bound file but has its own options; clear empties both name and options.
    configConnection copy(entry);
    copy.options.set("server", u"other", nullptr);
    EXPECT_EQ(copy.file, &file);
    EXPECT_EQ(text(entry.options.find("server")->value), u"own-host");
    copy.clear();
    EXPECT_TRUE(copy.name.empty());
    EXPECT_EQ(copy.options.size(), 0u);
}

// Shared lists are filled here; TearDown clears them for the next test.
TEST_F(ConfigFile, FlattenMergesPolicyTemplatesAndConnectionFiles) {
    generalPolicy.set("usb", u"on", nullptr);
    generalPolicy.set("refresh", u"60", nullptr);
    auto* office = new GUITemplatesFile("office");
    office->set("refresh", u"75", nullptr);
    office->set("banner", u"Office", nullptr);
    templatesList.append(office);
    auto* night = new GUITemplatesFile("night");
    night->set("banner", u"Night", nullptr);
    night->set("bpp", u"16", nullptr);
    templatesList.append(night);
    auto* rdp = new GUIConnectionsFile("rdp");
    rdp->set("server", u"10.0.0.5", nullptr);
    rdp->set("resolution", u"auto", nullptr);
    insertConnectionSorted(rdp);

    configFile config;
    ASSERT_TRUE(load(config,
                     lines({"bpp=24", "own=1", "template office", "template Night", "connection RDP",
                            "server=10.0.0.9", "connection gone", "x=1", "M2_next screen", "connection rdp"}),
                     nullptr));
    ASSERT_TRUE(config.flatten());
    // Terminal options merge policy, then templates in the order named, then the config's own,
    // each later value overriding in place: refresh 60 then 75, banner Office then Night, bpp 16
    // then 24. Names bind regardless of case but keep the spelling written, and an unresolved
    // connection keeps only its own options.
    EXPECT_EQ(describe(config), "opts[usb=on,refresh=75,banner=Night,bpp=24,own=1] "
                                "m1{[RDP(server=10.0.0.9,resolution=auto) gone(x=1)]} "
                                "m2{[rdp(server=10.0.0.5,resolution=auto)]}");
    EXPECT_TRUE(internalErrors().empty());

    // A template that no longer exists: nothing changes.
    configFile missing;
    ASSERT_TRUE(
        load(missing, lines({"a=1", "template office", "template deleted", "connection rdp"}), nullptr));
    std::string picture = describe(missing);
    // A template name with no list object makes flatten fail with one report and change nothing.
    EXPECT_FALSE(missing.flatten());
    EXPECT_EQ(describe(missing), picture);
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"configFile:378"}));

    // A merge that would pass the 200-option limit fails the same way.
    configFile full;
    // 199 own options plus office's refresh and banner would make 201, one past the limit, so
    // flatten fails and leaves the picture unchanged.
    for (int i = 0; i < 199; ++i)
        full.options.set(("k" + std::to_string(i)).c_str(), u"v", nullptr);
    full.templateNames.push(new strokaA("office"));
    picture = describe(full);
    EXPECT_FALSE(full.flatten());
    EXPECT_EQ(describe(full), picture);
}

} // namespace
