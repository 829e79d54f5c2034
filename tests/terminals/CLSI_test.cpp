/*
 * Tests of the template and connection files. They cover the fixture data folder loaded into the
 * shared lists and saved back byte for byte, and templates that name other templates being set
 * aside as .broken. They also cover key parsing, case-insensitive file names, names cut to 63
 * characters, sorted insertion, and the HTML list items built from a file. Each test works in a
 * data folder inside the fixture's own temporary folder.
 */
#include <gtest/gtest.h>

#include "CLSI.h"
#include "modelTestSupport.h"

using namespace cfgtest;
using namespace modeltest;

namespace {

class NamedFiles : public loggedConfigTest {
  protected:
    // The lists are shared by all tests; emptying them here keeps one test's files from showing up
    // in the next.
    void TearDown() override {
        resetLists();
        loggedConfigTest::TearDown();
    }
};

// "self", "loopA" and "loopB" are templates that name themselves or each other, so only "office"
// and "night" load.
const std::vector<std::string> fixtureTemplates = {"office", "self", "loopA", "night", "loopB"};
const std::vector<std::string> fixtureConnections = {"web", "rdp"};

TEST_F(NamedFiles, LoadAndSaveKeepTheFilesAsTheyAre) {
    dataFolder data(dir.path(), "model");
    data.loadLists(fixtureTemplates, fixtureConnections);
    EXPECT_EQ(templateNames(), (std::vector<std::string>{"office", "night"}));
    ASSERT_EQ(connectionsList.count(), 2u);
    EXPECT_EQ(std::string(connectionsList.at(0)->name), "rdp"); // "Office desktop" sorts before "web"
    EXPECT_EQ(pairsOf(generalPolicy),
              (std::vector<pair>{{"resolution", u"1024x768"}, {"usb", u"on"}, {"banner", u"Policy"}}));
    // Lookup ignores case, and "banner" with an empty value is kept as a pair.
    EXPECT_EQ(pairsOf(*findTemplateByName("NIGHT")),
              (std::vector<pair>{{"refresh", u"60"}, {"banner", u""}}));

    // Saving writes the same bytes the files had.
    std::vector<std::pair<std::string, std::function<bool()>>> files = {
        {"everyone/all.fdk", [] { return generalPolicy.save(); }},
        {"templates/office.fdk", [] { return findTemplateByName("office")->save(); }},
        {"templates/night.fdk", [] { return findTemplateByName("night")->save(); }},
        {"connections/rdp.fdk", [] { return findConnectionByName("RDP")->save(); }},
        {"connections/web.fdk", [] { return findConnectionByName("web")->save(); }},
    };
    for (auto& [file, save] : files) {
        SCOPED_TRACE(file);
        std::string before = fdktest::readFile(data.file(file));
        // Overwriting the file first means the check below can pass only if save() wrote the whole
        // file again.
        fdktest::writeFile(data.file(file), "changed");
        EXPECT_TRUE(save());
        EXPECT_EQ(fdktest::readFile(data.file(file)), before);
    }

    // A template can name no other template: one that names itself or a loop is set aside.
    for (const char* name : {"self", "loopA", "loopB"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findTemplateByName(name), nullptr);
        EXPECT_FALSE(fdktest::fileExists(data.file("templates/" + std::string(name) + ".fdk")));
    }
    std::string broken = fdktest::readFile(data.file("templates/self.fdk.broken"));
    // The header is 40 UTF-16 characters, so 80 bytes: the failing line, then an empty line.
    EXPECT_EQ(broken.substr(0, 2 * 40), utf16le(u"# Failed to load line: template self\r\n\r\n"));
    // The old text follows without its byte-order mark.
    EXPECT_EQ(broken.substr(2 * 40),
              fdktest::readFile(std::string(FDK_FIXTURES) + "model/templates/self.fdk").substr(2));
}

TEST_F(NamedFiles, KeywordKeysFailTheFileAndOptionsAreRead) {
    dataFolder data(dir.path(), "");
    // The line "Next screen" fails the whole file, while the bare "displayName" in good.fdk below
    // loads with an empty value.
    fdktest::writeFile(data.file("connections/bad.fdk"), "server=h\nNext screen\n");
    fdktest::writeFile(data.file("connections/good.fdk"),
                       "# a comment\nserver = h1\n  Server=h2\nresolution==auto\ndisplayName\n");
    GUIConnectionsFile bad("bad"), good("good");
    EXPECT_FALSE(bad.load());
    EXPECT_TRUE(fdktest::fileExists(data.file("connections/bad.fdk.broken")));
    EXPECT_TRUE(good.load());
    // Spaces around keys and values are dropped, and the comment line is skipped. "Server"
    // overwrites the earlier "server" under the first spelling, and the second '=' of
    // "resolution==auto" is not kept.
    EXPECT_EQ(pairsOf(good),
              (std::vector<pair>{{"server", u"h2"}, {"resolution", u"auto"}, {"displayName", u""}}));
    // With an empty displayName, the display name falls back to the file name.
    EXPECT_EQ(text(good.displayName()), u"good");
    EXPECT_EQ(good.mask, sectionConnection);

    // A file saved under a name that differs only in letter case is that file.
    GUITemplatesFile policy("ALL");
    // "ALL" finds the general policy, so saving this file writes everyone/all.fdk.
    EXPECT_EQ(findTemplateByName("ALL"), &generalPolicy);
    fdktest::writeFile(data.file("everyone/all.fdk"), "old");
    policy.set("usb", u"on", nullptr);
    ASSERT_TRUE(policy.save());
    // Saved files are UTF-16LE with the mark FF FE and CR LF line ends, and the old content is
    // replaced rather than appended to.
    EXPECT_EQ(fdktest::readFile(data.file("everyone/all.fdk")), "\xff\xfe" + utf16le(u"usb=on\r\n"));
    EXPECT_FALSE(fdktest::fileExists(data.file("everyone/ALL.fdk")));

    GUITemplatesFile fresh("Fresh");
    ASSERT_TRUE(fresh.save());
    // A file with no pairs saves as the mark alone.
    EXPECT_EQ(fdktest::readFile(data.file("templates/Fresh.fdk")), "\xff\xfe");

    // A folder that cannot take the file: the save fails and nothing is created.
    std::filesystem::remove_all(data.file("connections"));
    EXPECT_FALSE(good.save());
    // internalErrors() reads fdk.log, where the failed rename is reported with its module and
    // line.
    EXPECT_EQ(internalErrors().back(), "errorCFHandler_rename:90");
}

TEST_F(NamedFiles, NamesAreCutAndListsKeepTheirOrder) {
    std::string longName(70, 'n');
    GUITemplatesFile cut(longName.c_str());
    // The name field keeps 63 characters, with the 64th byte holding the terminator.
    EXPECT_EQ(std::string(cut.name), longName.substr(0, 63));
    GUITemplatesFile none(nullptr);
    EXPECT_EQ(std::string(none.name), "");
    char field[64];
    EXPECT_TRUE(copyPolicyName(field, "abc"));
    // copyPolicyName reports false when it had to cut or was given null, yet it still fills the
    // field.
    EXPECT_FALSE(copyPolicyName(field, longName.c_str()));
    EXPECT_EQ(std::string(field), longName.substr(0, 63));
    EXPECT_FALSE(copyPolicyName(field, nullptr));
    EXPECT_EQ(std::string(field), "");

    GUIConnectionsFile original("orig");
    original.set("server", u"h", nullptr);
    // The copy gets its own pairs: setting a value on it leaves the original's value unchanged.
    GUIConnectionsFile copy(original);
    copy.set("server", u"other", nullptr);
    EXPECT_EQ(std::string(copy.name), "orig");
    EXPECT_EQ(pairsOf(original), (std::vector<pair>{{"server", u"h"}}));

    // Connections go by display name ignoring case, equal ones after the present ones.
    for (const char* name : {"b", "A", "a", "_under"}) {
        auto* file = new GUIConnectionsFile(name);
        insertConnectionSorted(file);
    }
    auto* named = new GUIConnectionsFile("zz");
    named->set("displayName", u"A", nullptr);
    // "zz" sorts by its display name "A", which equals "A" and "a" already in the list, so it goes
    // after them.
    insertConnectionSorted(named);
    std::vector<std::string> order;
    for (uint32_t i = 0; i < connectionsList.count(); ++i)
        order.push_back(connectionsList.at(i)->name);
    // Letters fold to lower case, so "_" sorts before them.
    EXPECT_EQ(order, (std::vector<std::string>{"_under", "A", "a", "zz", "b"}));
    // Lookup goes by the file name, not the display name, and ignores case.
    EXPECT_EQ(findConnectionByName("ZZ"), named);

    for (const char* name : {"office", "Night", "alpha", "night"})
        insertTemplateSorted(new GUITemplatesFile(name));
    // "Night" and "night" keep the order in which they were inserted.
    EXPECT_EQ(templateNames(), (std::vector<std::string>{"alpha", "Night", "night", "office"}));
    // With two names that differ only in case, the lookup finds the first one in the list.
    EXPECT_EQ(findTemplateByName("NIGHT"), templatesList.at(1));
}

TEST_F(NamedFiles, ListItemsShowUpToThreeParametersEscaped) {
    GUITemplatesFile file("office");
    strokaA html;
    // Passing true gives the id "sourcetemplate"; a file without pairs shows only its label.
    templateListItemHtml(file, html, true, "");
    EXPECT_EQ(std::string(html.text), "<li  class = \"template\" id=\"sourcetemplate\"  file=\"office\">\n"
                                      "\t<img src=\"template_l.png\">\n"
                                      "\t<div class=\"policontext\">\n"
                                      "\t\t<label>office</label>\n"
                                      "\t</div>\n"
                                      "</li>\n");

    file.set("a", u"1", nullptr);
    file.set("b", u"Оператор", nullptr);
    file.set("c", u"<img src=x.htm>", nullptr);
    // Each call replaces html's text. Passing false gives the id "template" and adds a titleid,
    // and the last argument joins the class. The third pair is followed by " ... ", and its < and
    // > are escaped.
    templateListItemHtml(file, html, false, "error_ver");
    EXPECT_EQ(
        std::string(html.text),
        "<li  class = \"template error_ver\" id=\"template\" titleid = \"error_curr\"  file=\"office\">\n"
        "\t<img src=\"template_l.png\">\n"
        "\t<div class=\"policontext\">\n"
        "\t\t<label>office</label>\n"
        "<p>a=1</p>\n"
        "<p>b=Оператор</p>\n"
        "<p>c=&lt;img src=x.htm&gt; ... </p>\n"
        "\t</div>\n"
        "</li>\n");

    GUIConnectionsFile connection("rdp");
    connection.set("displayName", u"Рабочий \"стол\"", nullptr);
    connection.set("server", u"h", nullptr);
    // The connection's label is its display name, with quotes escaped the same way as the values.
    connectionListItemHtml(connection, html, "", true);
    EXPECT_EQ(std::string(html.text), "<li  class = \"M2_connection\" id=\"M2_connection\"  file=\"rdp\">\n"
                                      "\t<img src=\"connection.png\">\n"
                                      "\t<div class=\"policontext\">\n"
                                      "\t\t<label>Рабочий &quot;стол&quot;</label>\n"
                                      "<p>displayName=Рабочий &quot;стол&quot;</p>\n"
                                      "<p>server=h</p>\n"
                                      "\t</div>\n"
                                      "</li>\n");
}

} // namespace
