// Sample plug-in of version 6.2.80: the full parameter table, the video panel and the update-file
// generator. Installed as bin/6.2.80/spec.so.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "specSample.h"

using namespace specSample;

namespace {

const char16_t* const resolutions[] = {u"auto", u"1024x768", u"1280x1024", u"1920x1080"};
const char16_t* const depths[] = {u"16", u"24", u"32"};
const char16_t* const outputs[] = {u"auto", u"VGA-1", u"HDMI-1", u"DP-1"};
// The empty first entry lets an empty value pass check, so "no second monitor" is a valid choice.
const char16_t* const secondOutputs[] = {u"", u"VGA-1", u"HDMI-1", u"DP-1"};
const char16_t* const positions[] = {u"right", u"left", u"above", u"below"};
const char16_t* const onOff[] = {u"on", u"off"};

// The constructor takes the count from the array's extent: resolutionChoice has 4 choices and
// depthChoice 3.
choiceProcessor resolutionChoice(resolutions);
choiceProcessor depthChoice(depths);
choiceProcessor outputChoice(outputs);
choiceProcessor secondOutputChoice(secondOutputs);
choiceProcessor positionChoice(positions);
choiceProcessor onOffChoice(onOff);
// Bounds are inclusive: 50 and 100 pass, 101 fails, and a leading minus is allowed.
numberProcessor refreshRange(50, 100);
numberProcessor debugRange(0, 9);
// The limit is both the input's maxlength and the most UTF-16 units check accepts.
textProcessor serverText(63);
textProcessor nameText(63);
textProcessor bannerText(32);

// specTable reads the row count from this array's extent, so rows are added without a separate
// count. "resolution" and "video" share one choice list.
specParameter parameters[] = {
    {"resolution", u"auto", u"Разрешение экрана", &resolutionChoice, specTerminalLevel | specConnectionLevel},
    {"refresh", u"60", u"Частота обновления, Гц (50-100)", &refreshRange, specTerminalLevel},
    {"bpp", u"32", u"Глубина цвета", &depthChoice, specTerminalLevel},
    {"video", u"auto", u"Видеорежим", &resolutionChoice, specTerminalLevel},
    {"display", u"auto", u"Выход монитора", &outputChoice, specTerminalLevel},
    {"M2_display", u"", u"Выход второго монитора", &secondOutputChoice, specTerminalLevel},
    {"M2_position", u"right", u"Положение второго монитора", &positionChoice, specTerminalLevel},
    {"usb_redirect", u"off", u"Перенаправление USB", &onOffChoice, specTerminalLevel},
    {"banner", u"", u"Текст заставки (до 32 знаков)", &bannerText, specTerminalLevel},
    {"server", u"", u"Адрес сервера подключения", &serverText, specConnectionLevel},
    {"displayName", u"", u"Название подключения", &nameText, specConnectionLevel},
    {"debug_level", u"0", u"Уровень отладки", &debugRange, specTerminalLevel | specHidden},
};
using table = specTable<parameters>;

// The video panel: one select per video parameter, in the order the console passes them.
struct videoField {
    const char* id;
    const char16_t* label;
    const char16_t* const* choices;
    int count;
    const choiceProcessor* processor;
};
// The rows follow the order of the values array renderVideo gets and the out array readVideo
// fills. Each count must equal the length of its choices array: depths has 3, the others 4.
const videoField videoFields[] = {
    {"bpp", u"Глубина цвета", depths, 3, &depthChoice},
    {"video", u"Разрешение", resolutions, 4, &resolutionChoice},
    {"display", u"Монитор", outputs, 4, &outputChoice},
    {"M2_display", u"Второй монитор", secondOutputs, 4, &secondOutputChoice},
    {"M2_position", u"Положение второго монитора", positions, 4, &positionChoice},
};
// renderVideo and readVideo loop by this count while handleVideoEvent walks the array itself, so
// it must equal the number of rows.
constexpr int videoFieldCount = 5;
const char16_t* const workplaces[] = {u"0", u"1", u"2"};

// values holds one string per videoFields row. Each select's value is repeated in an i element
// that handleVideoEvent rewrites when the select changes.
void renderVideo(heapmem& out, const badString* values, int workplaceMode) {
    htmlOut html(out);
    html.ascii("<div id=\"div_video_params\"><table>");
    for (int i = 0; i < videoFieldCount; ++i) {
        html.ascii("<tr><td>").wide(videoFields[i].label).ascii("</td><td>");
        writeSelect(html, videoFields[i].id, "videoEvent", videoFields[i].choices, videoFields[i].count,
                    values[i].c_str(), false);
        html.ascii("</td></tr>");
    }
    // A mode outside 0 to 2 shows as "0": workplaceMode 5 selects the first workplace.
    const char16_t* mode = workplaces[workplaceMode >= 0 && workplaceMode <= 2 ? workplaceMode : 0];
    html.ascii("<tr><td>").wide(u"Рабочее место").ascii("</td><td>");
    writeSelect(html, "workplace", "videoEvent", workplaces, 3, mode, false);
    html.ascii("</td></tr></table><div id=\"results\">");
    for (int i = 0; i < videoFieldCount; ++i)
        html.ascii("<i id=\"")
            .ascii(videoFields[i].id)
            .ascii("_result\">")
            .escaped(values[i].c_str())
            .ascii("</i>");
    // The workplace is kept in the type attribute rather than in text, and handleVideoEvent
    // rewrites that attribute.
    html.ascii("<i id=\"type_result\" type=\"").wide(mode).ascii("\"></i></div>");
    html.ascii("<button id=\"VS_AskTerminal\">").wide(u"Запросить режимы").ascii("</button>");
    html.ascii("<button id=\"save_video\">").wide(u"Сохранить").ascii("</button>");
    html.ascii("<button id=\"restore_video\">").wide(u"Отменить").ascii("</button>");
    html.ascii("<button id=\"save2template_video\">").wide(u"Сохранить как шаблон").ascii("</button></div>");
}

// out must hold videoFieldCount + 1 buffers: one per field and a last one that is emptied. Every
// field is read and checked even after a failure, so each buffer ends with the page's value or
// empty.
bool readVideo(heapmem* out, int* workplaceMode, specElement& params) {
    bool valid = true;
    for (int i = 0; i < videoFieldCount; ++i) {
        std::string selector = std::string("select#") + videoFields[i].id;
        if (!readElementValue(out[i], params, selector.c_str())) valid = false;
        const char16_t* value = reinterpret_cast<const char16_t*>(out[i].data);
        // A buffer with no data gives a null value, which counts as invalid instead of being
        // checked.
        if (!value || !videoFields[i].processor->check(value, wideLength(value))) valid = false;
    }
    copyValue(out[videoFieldCount], u"");
    char16_t mode[4] = {};
    // Only a single digit 0 to 2 followed by the end passes: "12" fails on mode[1]. On failure
    // false returns and *workplaceMode keeps its old value.
    if (!params.getValue("select#workplace", mode, 4) || mode[0] < u'0' || mode[0] > u'2' || mode[1])
        return false;
    *workplaceMode = mode[0] - u'0';
    return valid;
}

// A changed select shows its value in the results the console compares with the configuration.
bool handleVideoEvent(specEvent& event) {
    if (!event.element) return false;
    // The getters are given these sizes: 32 units for the id and 64 for the value.
    char16_t id[32], value[64];
    if (!event.element->getAttribute(nullptr, "id", id, 32) || !event.element->getValue(nullptr, value, 64))
        return false;
    std::string name;
    // Each unit is cut to its low 7 bits so the id can be compared with the ASCII field names.
    for (const char16_t* p = id; *p; ++p)
        name += char(*p & 0x7F);
    // The targets match the markup renderVideo writes: the type attribute of type_result for the
    // workplace, and the text of <id>_result for each field. An id of no field gives false.
    if (name == "workplace") return event.element->root().setAttribute("i#type_result", "type", value);
    for (const videoField& field : videoFields)
        if (name == field.id) return event.element->root().setText(("i#" + name + "_result").c_str(), value);
    return false;
}

// The terminal answers with its modes separated by ';', ',' or blanks; they replace the choices of
// the resolution select. Anything that is not a plain mode ("1920x1080", "1024x768@60") is dropped.
void takeVideoModes(specElement& clicked, const char* reply) {
    // Example: "1920x1080; 1024x768@60,abc" yields the two modes; "abc" is dropped because 'a' is
    // not a digit.
    std::vector<std::u16string> modes;
    std::u16string token;
    bool plain = true;
    for (const char* p = reply ? reply : "";; ++p) {
        char c = *p;
        if (!c || c == ';' || c == ',' || c == ' ' || c == '\n' || c == '\r') {
            // A token is kept only when all its characters passed and it has 1 to 15 units.
            // Doubled separators give empty tokens, which are skipped.
            if (plain && !token.empty() && token.size() < 16) modes.push_back(token);
            token.clear();
            plain = true;
            if (!c) break;
        } else {
            // Digits may appear anywhere, but 'x' and '@' only after the first character, so
            // "x768" is dropped.
            plain = plain && ((c >= '0' && c <= '9') || (!token.empty() && (c == 'x' || c == '@')));
            token += char16_t(static_cast<unsigned char>(c));
        }
    }
    // With no usable mode the select is left unchanged.
    if (modes.empty()) return;
    // The pointers point into modes, which is not changed again, so they stay valid while the
    // options are written.
    std::vector<const char16_t*> choices{u"auto"};
    for (const std::u16string& m : modes)
        choices.push_back(m.c_str());
    specElement& page = clicked.root();
    char16_t current[64] = {};
    // The current choice is kept: writeOptions selects it, or lists it first when the terminal did
    // not report it. A failed read leaves it empty, so nothing is selected.
    page.getValue("select#video", current, 64);
    // This gives specEditorBytes / 2 UTF-16 units, and htmlOut cuts the options at that size.
    std::vector<char16_t> buffer(specEditorBytes / 2);
    htmlOut html(buffer.data(), uint32_t(buffer.size()));
    writeOptions(html, choices.data(), int(choices.size()), current);
    page.setHtml("select#video", buffer.data());
}

// Converts UTF-16 to UTF-8 for the file system calls, and null gives an empty string. Example:
// U+042F becomes the bytes D0 AF.
std::string utf8(const char16_t* text) {
    std::string s;
    for (; text && *text; ++text) {
        char32_t c = *text;
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, written as four bytes.
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | c >> 6), s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | c >> 12), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | c >> 18), s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

} // namespace

extern "C" {

// The exported spec carries this version string with the table's count, at and find.
FDK_SPEC_EXPORT versionSpec spec = table::spec("6.2.80");
FDK_SPEC_EXPORT videoOps video = {renderVideo, readVideo, handleVideoEvent, takeVideoModes};

// Writes update.lst into the output folder: one "<name> <size>" line per boot file, sorted.
// A folder without norvex.pxe has nothing a terminal could update from.
FDK_SPEC_EXPORT uint8_t generateUpdateImages(const char16_t* bootFolder, const char16_t* outputFolder) {
    std::string boot = utf8(bootFolder), output = utf8(outputFolder);
    // Returns 0 when the boot folder cannot be opened.
    DIR* folder = opendir(boot.c_str());
    if (!folder) return 0;
    std::vector<std::pair<std::string, long long>> files;
    // Only regular files are listed. "." and "..", subfolders and entries that stat cannot read
    // are skipped.
    while (dirent* entry = readdir(folder)) {
        struct stat info;
        // The entry name is appended directly, so bootFolder must end with a path separator;
        // outputFolder is joined the same way.
        std::string path = boot + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            files.emplace_back(entry->d_name, info.st_size);
    }
    closedir(folder);
    // Pairs sort by name, then by size, so the list does not depend on readdir's order.
    std::sort(files.begin(), files.end());
    // Without norvex.pxe nothing is written and 0 returns.
    if (std::none_of(files.begin(), files.end(), [](auto& f) { return f.first == "norvex.pxe"; })) return 0;
    // The "x" flag makes fopen fail when update.lst already exists, so an existing list is kept
    // and 0 returns.
    FILE* list = fopen((output + "update.lst").c_str(), "wbx");
    if (!list) return 0;
    for (auto& [name, size] : files)
        fprintf(list, "%s %lld\n", name.c_str(), size);
    // 1 only when the file closes without error.
    return fclose(list) == 0;
}
}
