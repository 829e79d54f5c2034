/*
 * Tests GUIConfigFile against a terminal fixture in a model data folder. Loading binds template
 * and connection names to the shared list objects, and saving rewrites the file in the console
 * layout. Lookups walk a chain: entry corrections, then the bound connection file, terminal
 * options, templates (the last named wins), general policy and the spec default, and they report
 * which level answered. The fixture loads one terminal file against testSpec and points the global
 * editing context at it, so the lookupCurrentContext* helpers read the same object. Error reports
 * are compared only from the count taken after the fixture's load.
 */
#include <gtest/gtest.h>

#include "GUIConfigFile.h"
#include "clock.h"
#include "modelTestSupport.h"

using namespace cfgtest;
using namespace modeltest;

namespace {

const char terminalConfig[] = "terminals/AA.BB.CC.DD.EE.01/config.fdk";
// describe() output of the fixture: "opts" holds the terminal options, "tmpl" the templates in the
// order named, and m1/m2 the screens of each monitor separated by "|". "H" marks a hidden screen,
// and each entry shows its name with its own parameters in parentheses.
const char fixturePicture[] =
    "opts[refresh=85,M2_position=left] tmpl[office,night] "
    "m1{H[rdp(server=10.0.0.9,resolution=1024x768) web()] | [web(displayName=Browser)]} "
    "m2{[rdp()] | H[web(server=backup)]}";

class EffectiveValues : public loggedConfigTest {
  protected:
    void SetUp() override {
        loggedConfigTest::SetUp();
        data = std::make_unique<dataFolder>(dir.path(), "model");
        data->loadLists({"office", "self", "night"}, {"rdp", "web"});
        // An ASSERT here ends SetUp only, so the test body still runs on an unloaded config; the
        // failure is still recorded.
        ASSERT_TRUE(config.load(data->path(terminalConfig).c_str(), &testSpec));
        // The context is reset first so no screen, entry or monitor position is left over from an
        // earlier test; the lookup helpers then read this config and spec.
        editingContext = editContext();
        editingContext.configuration = &config;
        editingContext.spec = &testSpec;
        // Recorded after the load so that reports from loading the fixture are excluded from
        // newErrors().
        baseline = internalErrors().size();
    }
    void TearDown() override {
        // The global context points at the member config, so it is cleared before the fixture
        // object and its data folder go away.
        editingContext = editContext();
        data.reset();
        loggedConfigTest::TearDown();
    }
    // Internal error reports since the fixture was loaded.
    std::vector<std::string> newErrors() const {
        std::vector<std::string> all = internalErrors();
        return std::vector<std::string>(all.begin() + baseline, all.end());
    }
    // A screen of -1 means the terminal level. The flag selects the second monitor's screen list
    // instead of the first.
    void editAt(int screen, int entry, bool second) {
        editingContext.screen = screen;
        editingContext.entry = entry;
        editingContext.monitor2 = second;
    }

    std::unique_ptr<dataFolder> data;
    GUIConfigFile config;
    size_t baseline = 0;
};

TEST_F(EffectiveValues, ConsoleFilesLoadResolvedAndSaveByteForByte) {
    EXPECT_EQ(describe(config), fixturePicture);
    // Templates are bound in the order they are named, and the pointers must be the objects held
    // in the shared lists, not copies.
    ASSERT_EQ(config.templates.size(), 2u);
    EXPECT_EQ(config.templates[0], findTemplateByName("office"));
    EXPECT_EQ(config.templates[1], findTemplateByName("night"));
    EXPECT_EQ(config.screens.items[0]->connections.items[0]->file, findConnectionByName("rdp"));
    EXPECT_EQ(config.screens2.items[1]->connections.items[0]->file, findConnectionByName("web"));

    std::string original = fdktest::readFile(data->file(terminalConfig));
    // Each pass overwrites the file with junk before saving, so equality proves that save writes
    // the whole content. Loading with and without the spec must give the same bytes.
    for (const versionSpec* spec : {&testSpec, static_cast<const versionSpec*>(nullptr)}) {
        GUIConfigFile loaded;
        ASSERT_TRUE(loaded.load(data->path(terminalConfig).c_str(), spec));
        fdktest::writeFile(data->file(terminalConfig), "changed");
        ASSERT_TRUE(loaded.save(data->path(terminalConfig).c_str()));
        EXPECT_EQ(fdktest::readFile(data->file(terminalConfig)), original);
    }

    // A hand-written file takes the console layout once and keeps it from then on.
    std::string other = data->file("terminals/AA.BB.CC.DD.EE.02/config.fdk");
    std::filesystem::create_directories(data->file("terminals/AA.BB.CC.DD.EE.02"));
    // Saving this file is expected to drop comments, join the backslash continuation without its
    // blanks, lowercase keywords and the parameter name, and take the template's spelling from the
    // bound object. Options come first, then templates, then connections, written as UTF-16LE with
    // a mark and CRLF.
    fdktest::writeFile(other, "# written by hand\n"
                              "CONNECTION Web   # the browser\n"
                              "  server = proxy \\\n"
                              "    :8080\n"
                              "template NIGHT\n"
                              "Refresh=90\n");
    GUIConfigFile hand;
    ASSERT_TRUE(hand.load(wide(other).c_str(), &testSpec));
    ASSERT_TRUE(hand.save(wide(other).c_str()));
    std::string layout = "\xff\xfe" + utf16le(u"refresh=90\r\ntemplate night\r\nconnection web\r\n"
                                              u"server=proxy:8080\r\n");
    EXPECT_EQ(fdktest::readFile(other), layout);
    // A second load and save must give the same bytes, so the layout is a fixed point.
    GUIConfigFile again;
    ASSERT_TRUE(again.load(wide(other).c_str(), &testSpec));
    ASSERT_TRUE(again.save(wide(other).c_str()));
    EXPECT_EQ(fdktest::readFile(other), layout);
    EXPECT_TRUE(newErrors().empty());
}

TEST_F(EffectiveValues, TerminalChainGivesValueAndSource) {
    struct {
        const char* key;
        bool withSpec;
        std::u16string value;
        valueSource source;
        std::string name;
    } cases[] = {
        {"refresh", true, u"85", sourceTerminal, ""},
        {"M2_position", true, u"left", sourceTerminal, ""},
        {"usb", true, u"off", sourceTemplate, "office"},
        {"banner", true, u"", sourceTemplate, "night"}, // present with an empty value
        {"resolution", true, u"1024x768", sourceGeneralPolicy, ""},
        {"bpp", true, u"32", sourceDefault, ""},
        {"bpp", false, u"", sourceDefault, ""},
        {"server", true, u"", sourceDefault, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.withSpec ? " with spec" : ""));
        const versionSpec* spec = c.withSpec ? &testSpec : nullptr;
        // Outputs are seeded with "stale" to check that every lookup overwrites the value and
        // clears the name when the source has none.
        strokaW value(u"stale");
        strokaA name("stale");
        EXPECT_EQ(config.lookupWithSource(c.key, value, name, spec), c.source);
        EXPECT_EQ(text(value), c.value);
        EXPECT_EQ(std::string(name.text), c.name);
        strokaW plain;
        EXPECT_EQ(text(config.lookupValue(plain, c.key, spec)), c.value);
        // The context lookup always uses testSpec from the editing context, so the row without a
        // spec still gets the spec default of 32 for bpp.
        EXPECT_EQ(text(lookupCurrentContextValue(plain, c.key)), c.withSpec ? c.value : u"32");
    }
    EXPECT_TRUE(newErrors().empty());

    // A template named later overrides one named earlier.
    std::swap(config.templates[0], config.templates[1]);
    strokaW value;
    strokaA name;
    // This changes the shared template object, not a copy, so every config bound to night sees the
    // new value.
    findTemplateByName("night")->set("usb", u"on", nullptr);
    EXPECT_EQ(config.lookupWithSource("usb", value, name, &testSpec), sourceTemplate);
    EXPECT_EQ(std::string(name.text), "office");
    std::swap(config.templates[0], config.templates[1]);
    EXPECT_EQ(config.lookupWithSource("usb", value, name, &testSpec), sourceTemplate);
    EXPECT_EQ(std::string(name.text), "night");

    // An unknown key yields an empty default and produces exactly these two internal error reports
    // from the two calls.
    EXPECT_EQ(config.lookupWithSource("nosuch", value, name, &testSpec), sourceDefault);
    EXPECT_EQ(text(value), u"");
    EXPECT_EQ(text(config.lookupValue(value, "nosuch", &testSpec)), u"");
    EXPECT_EQ(newErrors(), (std::vector<std::string>{"GUIConfigFile:281", "optionList:202"}));
}

TEST_F(EffectiveValues, EntryContextPutsCorrectionsAndConnectionFilesFirst) {
    // An entry without a name has no file; its own parameters still come first.
    auto* unnamed = new configConnection(u"");
    unnamed->options.set("server", u"direct", nullptr);
    config.screens.items[1]->connections.push(unnamed);

    struct {
        int screen, entry;
        bool second;
        const char* key;
        std::u16string value;
        valueSource source;
        std::string name;
    } cases[] = {
        {0, 0, false, "server", u"10.0.0.9", sourceCorrecting, "rdp"},
        {0, 0, false, "resolution", u"1024x768", sourceCorrecting, "rdp"},
        {0, 0, false, "displayName", u"Office desktop", sourceConnectionFile, "rdp"},
        {0, 1, false, "server", u"intranet", sourceConnectionFile, "web"},
        {1, 0, false, "displayName", u"Browser", sourceCorrecting, "web"},
        {1, 1, false, "server", u"direct", sourceCorrecting, ""},
        {1, 1, false, "usb", u"off", sourceTemplate, "office"},
        {0, 0, true, "resolution", u"1920x1080", sourceConnectionFile, "rdp"},
        {0, 0, true, "refresh", u"85", sourceTerminal, ""},
        {1, 0, true, "server", u"backup", sourceCorrecting, "web"},
        {1, 0, true, "bpp", u"32", sourceDefault, ""},
        {-1, -1, false, "server", u"", sourceDefault, ""},
        {-1, 0, false, "resolution", u"1024x768", sourceGeneralPolicy, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen) + "/" + std::to_string(c.entry) + (c.second ? " M2 " : " ") +
                     c.key);
        editAt(c.screen, c.entry, c.second);
        strokaW value;
        strokaA name("stale");
        EXPECT_EQ(lookupCurrentContextSource(c.key, value, name), c.source);
        EXPECT_EQ(text(value), c.value);
        EXPECT_EQ(std::string(name.text), c.name);
        if (c.screen >= 0) {
            EXPECT_EQ(text(lookupCurrentContextValue(value, c.key)), c.value);
        }
    }
    EXPECT_TRUE(newErrors().empty());

    // Positions that do not exist.
    strokaW value(u"untouched");
    strokaA name;
    editAt(2, 0, false);
    EXPECT_EQ(lookupCurrentContextSource("server", value, name), sourceInternalError);
    EXPECT_EQ(text(value), u"untouched");
    EXPECT_EQ(text(lookupCurrentContextValue(value, "server")), u"");
    EXPECT_FALSE(eraseCurrentContextOption("server"));
    editAt(0, 2, true);
    EXPECT_EQ(lookupCurrentContextSource("server", value, name), sourceInternalError);
    EXPECT_EQ(text(lookupCurrentContextValue(value, "server")), u"");
    EXPECT_FALSE(eraseCurrentContextOption("server"));
    EXPECT_EQ(newErrors(),
              (std::vector<std::string>{"GUIConfigFile:298", "GUIConfigFile:53", "configFile:565",
                                        "GUIConfigFile:302", "GUIConfigFile:57", "configFile:567"}));

    // Erasing works on the edited list only.
    editAt(0, 0, false);
    // Erasing is case-insensitive and removes only the entry's correction, so the second erase
    // finds nothing and the lookup falls through to the rdp file's own server.
    EXPECT_TRUE(eraseCurrentContextOption("SERVER"));
    EXPECT_FALSE(eraseCurrentContextOption("server"));
    EXPECT_EQ(lookupCurrentContextSource("server", value, name), sourceConnectionFile);
    EXPECT_EQ(text(value), u"10.0.0.5");
    editAt(-1, -1, false);
    // At the terminal level the erase removes refresh from the terminal options, exposing the
    // template value.
    EXPECT_TRUE(eraseCurrentContextOption("refresh"));
    EXPECT_EQ(lookupCurrentContextSource("refresh", value, name), sourceTemplate);
    EXPECT_EQ(text(value), u"60"); // night, named after office
    EXPECT_EQ(std::string(name.text), "night");
}

TEST_F(EffectiveValues, SourceNames) {
    // valueSourceName appends the name only for template, connection-file and correction sources.
    // A correction with an empty name keeps the trailing space, and an internal error gives empty
    // text.
    struct {
        valueSource source;
        const char* name;
        std::u16string text;
    } cases[] = {
        {sourceDefault, "x", u"Значение по умолчанию"},
        {sourceGeneralPolicy, "x", u"Общая политика"},
        {sourceTemplate, "office", u"Шаблон office"},
        {sourceConnectionFile, "rdp", u"Соединение rdp"},
        {sourceCorrecting, "rdp", u"Корректирующий параметр соединения rdp"},
        {sourceCorrecting, "", u"Корректирующий параметр соединения "},
        {sourceTerminal, "x", u"Конфигурация терминала"},
        {sourceInternalError, "x", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(valueSourceName(c.source, c.name)), c.text);
}

TEST_F(EffectiveValues, NamesThatCannotBeResolvedSetTheFileAside) {
    struct {
        std::u16string text;
        std::u16string message;
    } cases[] = {
        {u"a=1\r\ntemplate office\r\ntemplate self\r\n", u"Template not found: self"},
        {u"template office\r\nconnection rdp\r\nM2_next screen\r\nconnection gone\r\n",
         u"Connection not found: gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toNativePath(c.message));
        std::string file = data->file(terminalConfig);
        // The file is written with a byte-order mark, but the set-aside copy is expected without
        // it: a "# reason" line, a blank line, then the original text as UTF-16LE.
        fdktest::writeFile(file, "\xff\xfe" + utf16le(c.text));
        GUIConfigFile loaded;
        EXPECT_FALSE(loaded.load(data->path(terminalConfig).c_str(), &testSpec));
        EXPECT_FALSE(fdktest::fileExists(file));
        EXPECT_EQ(fdktest::readFile(file + ".broken"), utf16le(u"# " + c.message + u"\r\n\r\n" + c.text));
        std::filesystem::remove(file + ".broken");
        // What was read stays in the object.
        EXPECT_EQ(loaded.templateNames.count, 1u + (c.text.find(u"self") != std::u16string::npos));
    }
    // One rename report per failed load.
    EXPECT_EQ(newErrors(), std::vector<std::string>(2, "errorCFHandler_rename:65"));
}

TEST_F(EffectiveValues, SavingTakesNamesFromWhatIsBound) {
    // With no bound file the entry is saved as "connection " with an empty name, even though it
    // was read as web, because saved names come from the bound objects.
    config.screens.items[1]->connections.items[0]->file = nullptr; // never bound: written without a name
    config.templates.erase(config.templates.begin());
    ASSERT_TRUE(config.save(data->path(terminalConfig).c_str()));
    std::string text = fdktest::readFile(data->file(terminalConfig));
    // Only the remaining bound template is written, and the hidden first-screen marker follows the
    // templates.
    EXPECT_NE(text.find(utf16le(u"\r\ntemplate night\r\nfirst screen hidden\r\n")), std::string::npos);
    EXPECT_EQ(text.find(utf16le(u"template office")), std::string::npos);
    EXPECT_NE(text.find(utf16le(u"next screen\r\nconnection \r\ndisplayName=Browser\r\n")),
              std::string::npos);

    // A null in the bound templates makes the name store fail with one report.
    config.templates.push_back(nullptr);
    EXPECT_FALSE(config.storeTemplateNames());
    EXPECT_EQ(newErrors(), (std::vector<std::string>{"GUIConfigFile:182"}));
}

TEST_F(EffectiveValues, FlattenLeavesAConfigurationThatNeedsNoOtherFile) {
    // Flattening copies inherited values into the configuration and empties the template list.
    // Terminal options gain policy and template values ahead of their own. Each entry gains its
    // connection file's parameters, with its own corrections overriding them in place, as server
    // does for rdp on the first screen.
    ASSERT_TRUE(config.flatten());
    EXPECT_TRUE(config.templates.empty());
    EXPECT_EQ(describe(config), "opts[resolution=1024x768,usb=off,banner=,refresh=85,M2_position=left] "
                                "m1{H[rdp(displayName=Office desktop,server=10.0.0.9,resolution=1024x768) "
                                "web(server=intranet)] | [web(server=intranet,displayName=Browser)]} "
                                "m2{[rdp(displayName=Office desktop,server=10.0.0.5,resolution=1920x1080)] | "
                                "H[web(server=backup)]}");
}

TEST_F(EffectiveValues, EmptinessWorkplaceModeAndVersionCheck) {
    platform::VirtualClock clock;
    platform::setClock(&clock);
    GUIConfigFile fresh;
    // The clock is only substituted while the object is constructed, so its time stamp is taken at
    // construction.
    platform::setClock(nullptr);
    // The expected value is the virtual clock's millisecond reading plus a fixed offset, scaled by
    // 10000.
    EXPECT_EQ(fresh.time, uint64_t(1700000000000 + 11644473600000) * 10000);

    EXPECT_TRUE(fresh.isEmpty());
    // Adding the default screens does not count as content.
    fresh.ensureScreens();
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_EQ(fresh.workplaceMode(), 0);
    EXPECT_FALSE(fresh.hasEffectiveValue("M2_display"));
    // The copy inherits the empty state; one bound template makes it non-empty, and
    // effective-value checks ignore the key's case.
    GUIConfigFile withTemplate(fresh);
    withTemplate.templates.push_back(findTemplateByName("office"));
    EXPECT_FALSE(withTemplate.isEmpty());
    EXPECT_TRUE(withTemplate.hasEffectiveValue("REFRESH"));
    // The policy is read at call time, so setting M2_display after construction (even to empty)
    // switches fresh to mode 1, and a second-monitor screen gives mode 2.
    generalPolicy.set("M2_display", u"", nullptr); // set, even empty
    EXPECT_EQ(fresh.workplaceMode(), 1);
    fresh.addScreen(true);
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_EQ(fresh.workplaceMode(), 2);
    EXPECT_FALSE(config.isEmpty());

    // The fixture fits the version but for its own unknown parameter.
    parameterTriple own(sectionTerminal);
    // The output vector is pre-filled with a null to show the check clears it before filling.
    std::vector<GUITemplatesFile*> badTemplates{nullptr};
    std::vector<incompatibleEntry> badEntries;
    // The only mismatch is the terminal's own M2_position, which is unknown to the spec and
    // collected in own.unknown.
    EXPECT_FALSE(config.checkVersionCompatibility(&testSpec, &own, &badTemplates, &badEntries));
    EXPECT_EQ(pairsOf(own.unknown), (std::vector<pair>{{"M2_position", u"left"}}));
    EXPECT_TRUE(badTemplates.empty());
    EXPECT_TRUE(badEntries.empty());

    // These changes give: a removed terminal offender, so own ends up empty; an invalid value in
    // night; a terminal-level parameter in the web file; and an unknown correction on the second
    // monitor. Every entry bound to web is listed, first-monitor screens before second-monitor
    // ones.
    config.options.erase("M2_position");
    findTemplateByName("night")->set("usb", u"maybe", nullptr);
    findConnectionByName("web")->set("refresh", u"75", nullptr);
    config.screens2.items[1]->connections.items[0]->options.set("nosuch", u"1", nullptr);
    EXPECT_FALSE(config.checkVersionCompatibility(&testSpec, &own, &badTemplates, &badEntries));
    EXPECT_TRUE(own.empty());
    EXPECT_EQ(badTemplates, (std::vector<GUITemplatesFile*>{findTemplateByName("night")}));
    ASSERT_EQ(badEntries.size(), 3u);
    struct {
        int screen, entry;
        bool second;
    } expected[] = {{0, 1, false}, {1, 0, false}, {1, 0, true}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(badEntries[i].screen, expected[i].screen);
        EXPECT_EQ(badEntries[i].entry, expected[i].entry);
        EXPECT_EQ(badEntries[i].monitor2, expected[i].second);
        EXPECT_FALSE(badEntries[i].connectionFileOk);
        EXPECT_EQ(badEntries[i].offenders.unknown.mask, sectionConnection);
    }
    EXPECT_EQ(pairsOf(badEntries[2].offenders.unknown), (std::vector<pair>{{"nosuch", u"1"}}));
    EXPECT_TRUE(badEntries[0].offenders.empty());

    // Without a version nothing is checked or touched.
    EXPECT_TRUE(config.checkVersionCompatibility(nullptr, &own, &badTemplates, &badEntries));
    EXPECT_EQ(badEntries.size(), 3u);
    EXPECT_FALSE(config.checkVersionCompatibility(&testSpec, nullptr, nullptr, nullptr));
}

} // namespace
