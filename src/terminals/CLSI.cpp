/*
 * Loads, saves and finds named parameter files, and builds their list items for the main window.
 * Each CLSI<KIND> is an option list with a name. KIND picks the folder: 1 is templates, with the
 * everyone folder for "all", and 2 is connections. The program-wide lists own the loaded files:
 * the insert helpers keep templates in name order and connections in display-name order, and the
 * find helpers look names up ignoring ASCII case. The HTML helpers turn one file into one list
 * item that shows its first three parameters.
 */
#include "CLSI.h"

#include <cstring>
#include <string>

#include "boundedText.h"
#include "installPaths.h"
#include "pageEntities.h"
#include "textCompare.h"
#include "textConversions.h"

// Exists from program start under the name "all"; findTemplateByName hands it out for that name,
// so it never has to be in templatesList.
GUITemplatesFile generalPolicy("all");
policyList<GUITemplatesFile> templatesList;
policyList<GUIConnectionsFile> connectionsList;

namespace {

constexpr uint32_t pathUnits = 260;

bool isGeneralPolicyName(const char* name) {
    return strEqualNoCase(name, "all");
}

// folder + name + ".fdk", cut to 259 units, under the name the file has in the folder.
strokaW policyFilePath(const strokaW& folder, const char* name) {
    std::string file = std::string(name) + ".fdk";
    // folderFilePath fills this buffer and returns it, and the strokaW is built from it before the
    // buffer goes out of scope.
    char16_t path[pathUnits];
    return strokaW(folderFilePath(path, folder, file.c_str()));
}

// KIND 1 sends "all" to the everyone folder and other templates to the templates folder; KIND 2
// ignores the name and always uses the connections folder.
template <int KIND> const strokaW& kindFolder(const char* name) {
    if (KIND == 1) return installFolders.folder(isGeneralPolicyName(name) ? folderEveryone : folderTemplates);
    return installFolders.folder(folderConnections);
}

// The runtime's case-insensitive compares fold letters to lower case.
int compareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Only ASCII A to Z are folded, and the result is the difference at the first mismatch.
        // Example: "abc" against "ABD" gives 'c' - 'd' = -1.
        int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y || !x) return x - y;
    }
}

int compareNoCase(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        int x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x += u'a' - u'A';
        if (y >= u'A' && y <= u'Z') y += u'a' - u'A';
        if (x != y || !x) return x - y;
    }
}

void appendUtf8(std::string& out, const char16_t* text, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        char bytes[3];
        out.append(bytes, size_t(utf8EncodeUnit(text[i], bytes)));
    }
}

// Text from files goes into the page as text, never as markup.
void appendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        const char* entity = pageEntity(static_cast<unsigned char>(c));
        if (entity)
            out += entity;
        else
            out += c;
    }
}

} // namespace

// ---- Named parameter files

template <int KIND> CLSI<KIND>::CLSI(const char* fileName) : optionList(uint32_t(KIND)) {
    name[0] = 0;
    strCopyN(name, fileName, policyNameSize);
}

// Only the options and the name are copied; the CL and CS bases start out default-constructed.
template <int KIND> CLSI<KIND>::CLSI(const CLSI& other) : CL(), CS(), optionList(other) {
    memcpy(name, other.name, policyNameSize);
}

template <int KIND> CLSI<KIND>& CLSI<KIND>::operator=(const CLSI& other) {
    if (this != &other) {
        optionList::assign(other);
        memcpy(name, other.name, policyNameSize);
    }
    return *this;
}

template <int KIND>
bool CLSI<KIND>::onLine(const strokaA& key, const strokaW& value, const versionSpec* spec) {
    return set(key.text, value, spec);
}

template <int KIND> bool CLSI<KIND>::loadFrom(const strokaW& folder) {
    return CL::load(policyFilePath(folder, name).text, nullptr);
}

template <int KIND> bool CLSI<KIND>::saveTo(const strokaW& folder) {
    strokaW path = policyFilePath(folder, name);
    std::unique_ptr<configSaveFile> file = openForSave(path.text);
    if (!file) return false;
    // The file begins with a byte-order mark line and then the options; the chain stops at the
    // first failing step and returns false.
    return writeConfigLine(strokaW(u"\xFEFF"), *file, path.text) && optionList::save(*file, path.text) &&
           closeSave(*file, path.text);
}

template <int KIND> bool CLSI<KIND>::load() {
    return loadFrom(kindFolder<KIND>(name));
}

template <int KIND> bool CLSI<KIND>::save() {
    return saveTo(kindFolder<KIND>(name));
}

template <int KIND> strokaW CLSI<KIND>::path() const {
    return policyFilePath(kindFolder<KIND>(name), name);
}

template class CLSI<1>;
template class CLSI<2>;

strokaW GUIConnectionsFile::displayName() const {
    const optionRecord* own = find("displayName");
    if (own && !own->value.empty()) return own->value;
    if (name[0]) return strokaW::fromAscii(name);
    return strokaW(u"Connection");
}

// ---- The program-wide lists

GUITemplatesFile* findTemplateByName(const char* name) {
    // Checked before the list, so "all" in any case always yields generalPolicy.
    if (isGeneralPolicyName(name)) return &generalPolicy;
    for (uint32_t i = 0; i < templatesList.count(); ++i)
        if (strEqualNoCase(templatesList.at(i)->name, name)) return templatesList.at(i);
    return nullptr;
}

GUIConnectionsFile* findConnectionByName(const char* name) {
    for (uint32_t i = 0; i < connectionsList.count(); ++i)
        if (strEqualNoCase(connectionsList.at(i)->name, name)) return connectionsList.at(i);
    return nullptr;
}

void insertTemplateSorted(GUITemplatesFile* file) {
    uint32_t i = 0;
    // "<= 0" steps past equal names, so a new file lands after members of the same name. Example:
    // in [alpha, Beta], "beta" passes alpha and Beta, so i is 2.
    while (i < templatesList.count() && compareNoCase(templatesList.at(i)->name, file->name) <= 0)
        ++i;
    templatesList.insertAt(i, file);
}

void insertConnectionSorted(GUIConnectionsFile* file) {
    strokaW own = file->displayName();
    uint32_t i = 0;
    // Each step recomputes the member's display name, so the order follows "displayName" and falls
    // back to the file name.
    while (i < connectionsList.count() &&
           compareNoCase(connectionsList.at(i)->displayName().text, own.text) <= 0)
        ++i;
    connectionsList.insertAt(i, file);
}

bool copyPolicyName(char* field, const char* text) {
    return strCopyN(field, text, policyNameSize);
}

// ---- List items of the main window

void policyListItemHtml(strokaA& out, const char* itemClass, const char* id, const char* icon,
                        const char* extraAttributes, const char* file, const char* label,
                        const optionList& options) {
    // Only file, label and the option lines go through appendEscaped; itemClass, id, icon and
    // extraAttributes are inserted as given.
    std::string html = "<li  class = \"";
    html += itemClass;
    html += "\" id=\"";
    html += id;
    html += "\" ";
    html += extraAttributes;
    html += " file=\"";
    appendEscaped(html, file);
    html += "\">\n\t<img src=\"";
    html += icon;
    html += "\">\n\t<div class=\"policontext\">\n\t\t<label>";
    appendEscaped(html, label);
    html += "</label>\n";
    // At most the first three options are shown, each as key=value; the third gets " ... " to mark
    // that more may follow.
    for (uint32_t i = 0; i < options.size() && i < 3; ++i) {
        const optionRecord* item = options.items.items[i];
        std::string line(item->key.text, item->key.length);
        line += '=';
        appendUtf8(line, item->value.text, item->value.length);
        html += "<p>";
        appendEscaped(html, line);
        html += i == 2 ? " ... </p>\n" : "</p>\n";
    }
    html += "\t</div>\n</li>\n";
    out.clear();
    out.assign(html.data(), uint32_t(html.size()));
}

namespace {

std::string itemClass(const char* base, const char* extraClass) {
    std::string text = base;
    if (extraClass && *extraClass) text += std::string(" ") + extraClass;
    return text;
}

const char* markAttributes(const char* extraClass) {
    // An item with an extra class also gets the titleid attribute "error_curr"; without one,
    // nothing is added.
    return extraClass && *extraClass ? "titleid = \"error_curr\" " : "";
}

} // namespace

void templateListItemHtml(const GUITemplatesFile& file, strokaA& out, bool source, const char* extraClass) {
    // source only changes the id; the file's name serves as both the file attribute and the label.
    policyListItemHtml(out, itemClass("template", extraClass).c_str(), source ? "sourcetemplate" : "template",
                       "template_l.png", markAttributes(extraClass), file.name, file.name, file);
}

void connectionListItemHtml(const GUIConnectionsFile& file, strokaA& out, const char* extraClass,
                            bool second) {
    // The same text is both class base and id, so second-monitor items differ by the "M2_" prefix.
    const char* base = second ? "M2_connection" : "connection";
    strokaW display = file.displayName();
    std::string label;
    appendUtf8(label, display.text, display.length);
    policyListItemHtml(out, itemClass(base, extraClass).c_str(), base, "connection.png",
                       markAttributes(extraClass), file.name, label.c_str(), file);
}
