// The sample plug-ins as the console uses them: parameter tables, editors, validation, the video
// panel and the update-file generator, all through real shared objects.
#include <gtest/gtest.h>

#include <string>

#include "nativePath.h"
#include "versionPlugins.h"
#include "specTestSupport.h"
#include "testsupport.h"

namespace {

using spectest::fakeElement;
using spectest::text;

// Loads both sample plug-ins from bin and checks that exactly two are present; the list is reset
// before and after each test.
class SpecPlugins : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        resetVersionPlugins();
        for (const char* version : {"6.2.80", "5.4.80"})
            spectest::installAndLoad(bin, version, version);
        ASSERT_EQ(2, versionPluginCount());
        newer = findVersionPlugin("6.2.80");
        older = findVersionPlugin("5.4.80");
    }
    void TearDown() override {
        resetVersionPlugins();
        LoggedTest::TearDown();
    }
    // A name the plug-in lacks counts as refused, so an unknown key reads as invalid rather than
    // crashing.
    static bool valid(versionPlugin* plugin, const char* name, const char16_t* value) {
        specParameter* p = plugin->find(name);
        return p && p->processor->validate(badString(value));
    }
    std::string bin = dir.file("bin/");
    versionPlugin* newer = nullptr;
    versionPlugin* older = nullptr;
};

TEST_F(SpecPlugins, TablesDifferBetweenVersions) {
    struct Case {
        const char* name;
        // Flags are compared with 0 when find returns null.
        uint32_t newerFlags, olderFlags; // 0: not known
    } cases[] = {
        {"usb_redirect", specTerminalLevel, 0},
        {"USB_Redirect", specTerminalLevel, 0}, // keys ignore case
        {"resolution", specTerminalLevel | specConnectionLevel, specTerminalLevel},
        {"server", specConnectionLevel, specConnectionLevel},
        {"debug_level", specTerminalLevel | specHidden, specTerminalLevel | specHidden},
        {"connection", 0, 0},
    };
    for (const Case& c : cases) {
        specParameter* n = newer->find(c.name);
        specParameter* o = older->find(c.name);
        EXPECT_EQ(c.newerFlags, n ? n->flags : 0u) << c.name;
        EXPECT_EQ(c.olderFlags, o ? o->flags : 0u) << c.name;
    }
    EXPECT_EQ(std::u16string(u"32"), newer->find("bpp")->defaultValue);
    EXPECT_EQ(std::u16string(u"24"), older->find("bpp")->defaultValue);
    // For every index, find by that entry's name returns the same object as at.
    for (int i = 0; i < older->count(); ++i)
        EXPECT_EQ(older->at(i), older->find(older->at(i)->name));
}

TEST_F(SpecPlugins, ValidatorsCheckRangesChoicesAndLengths) {
    // The limit of 63 is accepted and 64 refused, matching the editor's maxlength below.
    const std::u16string longest(63, u's'), tooLong(64, u's');
    struct Case {
        const char* name;
        const char16_t* value;
        bool newerAccepts, olderAccepts;
    } cases[] = {
        {"refresh", u"60", true, true},
        {"refresh", u"100", true, false},
        {"refresh", u"49", false, false},
        {"refresh", u"", false, false},
        {"refresh", u"6O", false, false},
        {"refresh", u"-60", false, false},
        {"refresh", u"99999999999", false, false},
        {"bpp", u"32", true, false},
        {"bpp", u"16", true, true},
        {"resolution", u"AUTO", true, true},
        {"resolution", u"1920x1080", true, false},
        {"server", longest.c_str(), true, true},
        {"server", tooLong.c_str(), false, false},
        {"server", u"host\nmalicious=1", false, false},
        {"usb_redirect", u"on", true, false}, // unknown to the older version
    };
    // Each value is checked against both versions, so one table shows where their ranges and
    // choices differ.
    for (const Case& c : cases) {
        EXPECT_EQ(c.newerAccepts, valid(newer, c.name, c.value)) << c.name;
        EXPECT_EQ(c.olderAccepts, valid(older, c.name, c.value)) << c.name;
    }
}

TEST_F(SpecPlugins, InputEditorShowsTheValueEscapedAndReadsItBack) {
    configOptionProcessor* server = newer->find("server")->processor;
    heapmem out(specEditorBytes, true);
    // Quote, angle brackets and ampersand are written as entities inside the value attribute.
    server->render(out, badString(u"a\"b<c>&d"), false);
    EXPECT_EQ(
        u"<input type=\"text\" id=\"value\" handleEvent maxlength=\"63\" value=\"a&quot;b&lt;c&gt;&amp;d\"/>",
        text(out));
    // A true last argument renders the input disabled.
    server->render(out, badString(u"x"), true);
    EXPECT_NE(std::u16string::npos, text(out).find(u"disabled"));

    fakeElement editor;
    editor.values["input#value"] = u"server.example";
    heapmem value(specValueBytes, true);
    server->readValue(value, editor);
    EXPECT_EQ(u"server.example", text(value));
    fakeElement other; // an editor without the input reads as empty
    server->readValue(value, other);
    EXPECT_EQ(u"", text(value));
}

TEST_F(SpecPlugins, EditorsStayInsideTheCallersBuffer) {
    heapmem small(40, true); // 20 units
    newer->find("server")->processor->render(small, badString(u"value"), false);
    // Nineteen characters and the terminator fill the 20 units, so render cuts its output to the
    // buffer.
    EXPECT_EQ(19u, text(small).size());
    fakeElement editor;
    editor.values["input#value"] = std::u16string(100, u'v');
    newer->find("server")->processor->readValue(small, editor);
    // readValue cuts the 100 typed characters to the same 19.
    EXPECT_EQ(std::u16string(19, u'v'), text(small));
}

TEST_F(SpecPlugins, ChoiceEditorSelectsTheValueAndKeepsAnUnknownOne) {
    configOptionProcessor* bpp = older->find("bpp")->processor;
    heapmem out(specEditorBytes, true);
    bpp->render(out, badString(u"24"), false);
    EXPECT_EQ(u"<select id=\"value\" handleEvent><option value=\"16\">16</option>"
              u"<option value=\"24\" selected>24</option></select>",
              text(out));
    // A value missing from the choices is put first as a selected option, so saving keeps it.
    bpp->render(out, badString(u"32"), false); // stored by a newer version
    EXPECT_EQ(0u,
              text(out).find(u"<select id=\"value\" handleEvent><option value=\"32\" selected>32</option>"));

    fakeElement editor;
    editor.values["select#value"] = u"16";
    heapmem value(specValueBytes, true);
    bpp->readValue(value, editor);
    EXPECT_EQ(u"16", text(value));
}

TEST_F(SpecPlugins, TypingABadValueMarksTheInput) {
    configOptionProcessor* refresh = older->find("refresh")->processor;
    fakeElement input;
    specEvent event{0, &input, &input, 0};
    // Older's refresh accepts 75 but not 90 or letters; a good value clears the error class rather
    // than leaving it.
    for (auto [typed, mark] : {std::pair{u"90", u"errorValue"}, {u"75", u""}, {u"x", u"errorValue"}}) {
        input.values["self"] = typed;
        refresh->handleEvent(event);
        EXPECT_EQ(std::u16string(mark), input.attributes["self|class"]);
    }
}

TEST_F(SpecPlugins, VideoPanelRendersReadsAndFollowsItsControls) {
    ASSERT_NE(nullptr, newer->video);
    // Six values in the order read fills them: bpp, resolution, display, second display, its
    // position and workplace; the 1 passed to render shows up as type="1".
    badString values[6] = {badString(u"24"),    badString(u"1280x1024"), badString(u"HDMI-1"),
                           badString(u"VGA-1"), badString(u"left"),      badString()};
    heapmem panel(specEditorBytes, true);
    newer->video->render(panel, values, 1);
    std::u16string html = text(panel);
    for (const char16_t* part :
         {u"<div id=\"div_video_params\">", u"<i id=\"bpp_result\">24</i>",
          u"<i id=\"video_result\">1280x1024</i>", u"<i id=\"M2_position_result\">left</i>",
          u"<i id=\"type_result\" type=\"1\"></i>", u"<option value=\"HDMI-1\" selected>",
          u"id=\"VS_AskTerminal\"", u"id=\"save_video\"", u"id=\"restore_video\"",
          u"id=\"save2template_video\""})
        EXPECT_NE(std::u16string::npos, html.find(part)) << std::string(part, part + 20);

    fakeElement page;
    page.values = {{"select#bpp", u"16"},      {"select#video", u"1920x1080"},   {"select#display", u"auto"},
                   {"select#M2_display", u""}, {"select#M2_position", u"right"}, {"select#workplace", u"0"}};
    heapmem chosen[6];
    // Each output buffer is sized before read writes into it.
    for (heapmem& h : chosen)
        h.resize(specValueBytes, true);
    int mode = -1;
    EXPECT_TRUE(newer->video->read(chosen, &mode, page));
    EXPECT_EQ(0, mode);
    EXPECT_EQ(u"16", text(chosen[0]));
    EXPECT_EQ(u"1920x1080", text(chosen[1]));
    EXPECT_EQ(u"", text(chosen[5]));
    page.values["select#bpp"] = u"8";
    // A colour depth outside the choices makes read fail.
    EXPECT_FALSE(newer->video->read(chosen, &mode, page));

    fakeElement select;
    select.page = &page;
    select.attributes["self|id"] = u"video";
    select.values["self"] = u"1024x768";
    page.texts["i#video_result"] = u"1280x1024";
    specEvent change{0, &select, &select, 0};
    // A change on the control with id video copies its value into video_result; workplace sets the
    // type attribute, and an id the panel doesn't follow is not handled.
    EXPECT_TRUE(newer->video->handleEvent(change));
    EXPECT_EQ(u"1024x768", page.texts["i#video_result"]);
    select.attributes["self|id"] = u"workplace";
    select.values["self"] = u"2";
    EXPECT_TRUE(newer->video->handleEvent(change));
    EXPECT_EQ(u"2", page.attributes["i#type_result|type"]);
    select.attributes["self|id"] = u"unrelated";
    EXPECT_FALSE(newer->video->handleEvent(change));
}

TEST_F(SpecPlugins, TerminalModesReplaceTheResolutionChoices) {
    fakeElement page, button;
    button.page = &page;
    page.values["select#video"] = u"1280x1024";
    page.html["select#video"] = u"";
    // Only the two well-formed modes become options, after auto, and the page's current value
    // stays selected.
    newer->video->takeAnswer(button, "1280x1024;1600x900@60, <script>;x\n");
    EXPECT_EQ(u"<option value=\"auto\">auto</option><option value=\"1280x1024\" selected>1280x1024</option>"
              u"<option value=\"1600x900@60\">1600x900@60</option>",
              page.html["select#video"]);
    newer->video->takeAnswer(button, "nothing usable");
    EXPECT_NE(u"", page.html["select#video"]); // an answer without modes changes nothing
}

TEST_F(SpecPlugins, UpdateImagesListTheBootFiles) {
    std::string boot = dir.file("tftpdroot/6.2.80/"), output = dir.file("updateimages/6.2.80/");
    spectest::installBootFiles(dir.file("tftpdroot/"), "6.2.80", true, false);
    fdktest::writeFile(boot + "initrd", "12345");
    std::filesystem::create_directories(output);
    // One update list is made, naming each boot file with its size in bytes; initrd was written
    // with five.
    EXPECT_EQ(1, newer->generateUpdateImages(fromNativePath(boot).c_str(), fromNativePath(output).c_str()));
    EXPECT_EQ("initrd 5\nnorvex.pxe 3\n", fdktest::readFile(output + "update.lst"));

    std::filesystem::remove(output + "update.lst");
    std::filesystem::remove(boot + "norvex.pxe");
    // Without one of its boot files, or with a missing source folder, nothing is generated and no
    // list is left.
    EXPECT_EQ(0, newer->generateUpdateImages(fromNativePath(boot).c_str(), fromNativePath(output).c_str()));
    EXPECT_EQ(0, newer->generateUpdateImages(u"/nonexistent/", fromNativePath(output).c_str()));
    EXPECT_FALSE(fdktest::fileExists(output + "update.lst"));
}

} // namespace
