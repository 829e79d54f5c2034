// The DHCP options editor's value pane: an editor chosen by the option's number for five predefined
// options and by the value type otherwise, the automatic checkbox, the checks while typing, the
// address list's buttons, the password field of option 18, a file's bytes for binary data, and the
// reading of the pane back into value bytes.
#include <cstring>

#include "addressText.h"
#include "desktop.h"
#include "dhcpOptionsState.h"
#include "fstream.h"
#include "modalDialog.h"
#include "passwordInputRow.h"
#include "programLog.h"
#include "storedSecrets.h"
#include "utf.h"

namespace {

// Names the module that reports problems from this file.
constexpr const char* fdkModule = "DHCP_optionsDialog";
constexpr uint32_t hostnameCode = 12;
constexpr uint32_t setupPasswordCode = 18;
constexpr uint32_t mtuCode = 26;
constexpr uint32_t bootServerCode = 66;
constexpr uint32_t bootFileCode = 67;
// A text and its NUL must stay below the 64 bytes a value holds.
constexpr uint32_t textLimit = 62;

// A short alias for the one shared dialog state, which every function here reads or changes.
dhcpOptionsDialogState& s = dhcpOptionsState;

// The order matters: the caption at position t stands for value type t + 1, which is how the
// new-option type select is turned back into a type in dhcpOptions_collectValue and
// dhcpOptions_onTypeChange. A caption that matches none leaves the type unchanged.
const char16_t* const typeCaptions[] = {u"IP-адрес",        u"Список IP-адресов", u"Строка",         u"Байт",
                                        u"Слово (2 байта)", u"Длинное",           u"Бинарные данные"};

// The option 18 hash shown when its editor was built; an emptied password field goes back to it.
std::u16string shownPasswordHash;

// Turns UTF-8 text into escaped page text, so a value holding markup characters is shown as text
// and does not break the surrounding HTML.
pageText escapedUtf8(const std::string& text) {
    pageText out;
    appendEscaped(out, platform::utf8ToUtf16(text).c_str());
    return out;
}

pageText labelledRow(const char16_t* label, const pageText& content) {
    return pageText(u"<br><div .div_h><div style=\"width:6em\">") + label + u"</div><div>" + content +
           u"</div></div>";
}

pageText ipInput(const pageText& value) {
    return u"<input id=\"ip_editValue\" type=\"text\" maxlength=\"15\" size=\"15\" style=\"width:10em\" "
           u"handleEvent=\"1\" value=\"" +
           value + u"\" filter=\"0~9.\"/>";
}

// The filter lets only digits be typed. Range checks happen later, when collectOfType reads the
// value.
pageText numberInput(const char16_t* id, const char16_t* maxLength, const char16_t* size,
                     const pageText& value) {
    return pageText(u"<input id=\"") + id + u"\" type=\"text\" maxlength=\"" + maxLength + u"\" size=\"" +
           size + u"\" handleEvent=\"1\" value=\"" + value + u"\" filter=\"0~9\"/>";
}

// Every text input gets textLimit as its maxlength, so the pane stops typing at the length
// collectOfType can still store with its NUL.
pageText textInput(const char16_t* size, const char16_t* filter, const pageText& value) {
    pageText limit = pageNumber(int(textLimit));
    return u"<input id=\"str_editValue\" type=\"text\" maxlength=\"" + limit + u"\" size=\"" + size +
           u"\" handleEvent=\"1\" value=\"" + value + u"\" filter=\"" + filter + u"\"/>";
}

pageText spanned(const char16_t* text, const pageText& input) {
    return pageText(u"<span>") + text + u"</span><br>\n" + input;
}

// `value` may already hold several addresses joined by "</option><option>" (see
// dhcpOptions_valueHtml). Wrapping it in one option pair therefore gives one list entry per
// address. The input above the list is empty; it is where a new address is typed before add_ip.
pageText ipListEditor(const pageText& value) {
    pageText out =
        u"<div .div_h><div>" + ipInput(u"") +
        u"</div><div><button class=\"command noimage\" id=\"add_ip\">Добавить</button></div></div>"
        u"<div .div_h><div><widget .dhcp_ip_select  type=\"select\" id=\"ip_list\" style=\"width:9em\">";
    if (!value.empty()) out += u"<option>" + value + u"</option>";
    out += u"</widget></div>\n<div><button class=\"command noimage\" id=\"remove_ip\">Удалить</button><br>"
           u"<button class=\"command noimage\" id=\"up_ip\">Вверх</button><br>"
           u"<button class=\"command noimage\" id=\"down_ip\">Вниз</button></div></div>";
    return labelledRow(u"IP-адрес:", out);
}

// Builds the generic editor for a value type. The ids it gives the inputs are the ones
// collectOfType looks up, so an id changed here must be changed there too.
pageText editorOfType(uint32_t type, const pageText& value) {
    switch (type) {
    case dhcpTypeIp:
        return labelledRow(u"IP-адрес:", ipInput(value));
    case dhcpTypeIpList:
        return ipListEditor(value);
    case dhcpTypeStr:
        return labelledRow(u"Строковое значение:", textInput(u"30", u"a~zA~Z0~9.-", value));
    case dhcpTypeU8:
        return labelledRow(u"Байт", numberInput(u"u8_editValue", u"3", u"10", value));
    case dhcpTypeU16:
        return labelledRow(u"Слово (2 байта)", numberInput(u"u16_editValue", u"5", u"10", value));
    case dhcpTypeU32:
        return labelledRow(u"Длинное", numberInput(u"u32_editValue", u"10", u"10", value));
    case dhcpTypeBin:
        return labelledRow(u"Данные:",
                           u"<plaintext id=\"bin_editValue\" style=\"width:15em;height:8em\" readonly "
                           u"handleEvent=\"1\" value=\"" +
                               value +
                               u"\"/><div .div_h><span style=\"margin-top:10px\">Выбрать файл:</span>"
                               u"<div style=\"width:2em\"><button class=\"command border\" "
                               u"id=\"binarySelect\">...</button></div></div>");
    }
    // A type outside the seven known ones gets an empty editor. This happens, for example, when
    // the type select's caption matched none of the captions.
    return {};
}

// The hash is shown in a read-only input with id str_editValue. This is the id the string branch
// of collectOfType reads, so what gets stored is the hash text, never the typed password.
pageText passwordEditor(const pageText& value) {
    pageText out =
        u"<div .div_h><div  style=\"width:12em\"><span>Установить<br>новый&nbsp;пароль:</span></div>"
        u"<div  align=\"left\">";
    out += htmlPasswordInputRow(u"", u"pass_editValue", u"0", u"view", u"pass_editValue", u"", u"", u"27");
    out += u"</div></div>\n<br><div .div_h><div style=\"width:12em\"><span>Хэш-функция<br>от "
           u"пароля:</span></div>"
           u"<div  align=\"left\"><input readonly  id=\"str_editValue\" type=\"text\" maxlength=\"32\" "
           u"size=\"33\" "
           u"value=\"" +
           value + u"\"></input></div></div></div>\n";
    return out;
}

// Used only for the option being created. It closes the head's table cell and opens td#editor_new,
// so the type editor appended after it lands in that cell, and dhcpOptions_onTypeChange can later
// replace the cell's contents alone.
pageText newOptionHead() {
    pageText out =
        u"<div .div_h><div style=\"width:6em\">Номер:</div><div><input id=\"option_num\" type=\"text\" "
        u"filter=\"0~9\" size=6 maxLength=3 /><br></div></div><div .div_h><div style=\"width:6em\">Тип:"
        u"</div><div><select id=\"option_type\" >";
    for (const char16_t* caption : typeCaptions)
        out += pageText(u"<option>") + caption + u"</option>";
    out += u"</select></div></div></td></tr><tr ><td height=\"75%\" style=\"vertical-align:top\"  "
           u"id=\"editor_new\">";
    return out;
}

bool isDisabled(HELEMENT he) {
    return elementState(he) & STATE_DISABLED;
}

// A whole decimal number from 0 to 2147483647.
bool parseNumber(const std::string& text, uint32_t& out) {
    // At most 10 digits, and a 64-bit accumulator, so the running value can never overflow. For
    // example, "9999999999" builds to 9999999999 and is then rejected by the range check below.
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n > 2147483647u) return false;
    out = uint32_t(n);
    return true;
}

// The address is appended as the four bytes parseDottedAddress leaves in `address`. The result is
// false when the text is not an address or when appendOptionBytes refuses the bytes.
bool appendAddress(dhcpCollected& out, const std::string& text) {
    uint32_t address = 0;
    return parseDottedAddress(text, address) &&
           appendOptionBytes(out.bytes, &out.length, reinterpret_cast<const uint8_t*>(&address), 4);
}

// Keeps only children whose element type is "option", so any other child of the list widget is
// never taken for an address.
std::vector<HELEMENT> listOptions(HELEMENT list) {
    std::vector<HELEMENT> out;
    UINT count = 0;
    HTMLayoutGetChildrenCount(list, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT child = nullptr;
        HTMLayoutGetNthChild(list, i, &child);
        const char* type = nullptr;
        if (HTMLayoutGetElementType(child, &type) == HLDOM_OK && type && std::string(type) == "option")
            out.push_back(child);
    }
    return out;
}

// Reads the editor of one value type; false when its value cannot be stored.
bool collectOfType(dhcpCollected& out) {
    switch (out.type) {
    case dhcpTypeIp: {
        HELEMENT input = dhcpOptionsElement("input#ip_editValue");
        if (!input) return false;
        // The assignment makes the function return true while marking the option switched off.
        if (isDisabled(input)) return out.off = true;
        std::string text = inputTextUtf8(input);
        return text.empty() || appendAddress(out, text);
    }
    case dhcpTypeIpList: {
        HELEMENT list = dhcpOptionsElement("widget#ip_list");
        HELEMENT input = dhcpOptionsElement("input#ip_editValue");
        if (!list || !input) return false;
        // The addresses already in the list come first, in list order. An address still sitting in
        // the input follows them, so it is stored even if add_ip was never pressed.
        if (isDisabled(list)) return out.off = true;
        for (HELEMENT option : listOptions(list)) {
            std::string text = inputTextUtf8(option);
            if (!text.empty() && !appendAddress(out, text)) return false;
        }
        if (isDisabled(input)) return out.off = true;
        std::string typed = inputTextUtf8(input);
        return typed.empty() || appendAddress(out, typed);
    }
    case dhcpTypeStr: {
        HELEMENT input = dhcpOptionsElement("input#str_editValue");
        if (!input) return false;
        if (isDisabled(input)) return out.off = true;
        std::string text = inputTextUtf8(input);
        // A longer text would not fit the value with its NUL, and would be lost.
        if (text.size() > textLimit) return false;
        // Example: "abc" gives bytes 'a','b','c',0 and length 4. The NUL counts toward the length.
        memcpy(out.bytes, text.data(), text.size());
        out.bytes[text.size()] = 0;
        out.length = uint32_t(text.size() + 1);
        return true;
    }
    case dhcpTypeU8:
    case dhcpTypeU16:
    case dhcpTypeU32: {
        const char* id = out.type == dhcpTypeU8    ? "input#u8_editValue"
                         : out.type == dhcpTypeU16 ? "input#u16_editValue"
                                                   : "input#u32_editValue";
        HELEMENT input = dhcpOptionsElement(id);
        if (!input) return false;
        if (isDisabled(input)) return out.off = true;
        uint32_t n = 0;
        if (!parseNumber(inputTextUtf8(input), n)) return false;
        // Zero is read as "switched off", not as a stored zero.
        if (n == 0) return out.off = true;
        uint32_t size = out.type == dhcpTypeU8 ? 1 : out.type == dhcpTypeU16 ? 2 : 4;
        // Example: for a byte, 256 >= 1 << 8 fails. For a word, 65535 fits. The four-byte type is
        // already limited by parseNumber to 2147483647.
        if (size < 4 && n >= (1u << (8 * size))) return false;
        // Most significant byte first. For example, a word of 1500 gives 0x05 0xDC.
        for (uint32_t i = 0; i < size; ++i)
            out.bytes[i] = uint8_t(n >> (8 * (size - 1 - i)));
        out.length = size;
        return true;
    }
    case dhcpTypeBin: {
        HELEMENT data = dhcpOptionsElement("plaintext#bin_editValue");
        if (!data) return false;
        if (isDisabled(data)) return out.off = true;
        std::string text = platform::utf16ToUtf8(controlValueText(data));
        size_t at = 0;
        // Tokens are separated by spaces or tabs, and each token becomes one byte. Only the last
        // two hex digits of a token count, because of the & 0xFF: "1a2" gives 0xa2. A token with a
        // non-hex character ends the reading, and the bytes read before it are kept.
        while (true) {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            size_t end = at;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t')
                ++end;
            if (end == at) break;
            uint32_t byte = 0;
            bool hex = true;
            for (size_t i = at; i < end && hex; ++i) {
                char c = text[i];
                int d = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
                hex = d >= 0;
                byte = (byte << 4 | uint32_t(d < 0 ? 0 : d)) & 0xFF;
            }
            if (!hex) break;
            uint8_t b = uint8_t(byte);
            if (!appendOptionBytes(out.bytes, &out.length, &b, 1)) return false;
            at = end;
        }
        return true;
    }
    }
    return false;
}

// Checks the address in the input, appends it as the last list entry and makes it the only current
// entry. The input is then emptied and focused, ready for the next address. A bad address only
// marks the input with the error class, and the list is left as it was.
void addAddress() {
    HELEMENT input = dhcpOptionsElement("input#ip_editValue");
    HELEMENT list = dhcpOptionsElement("widget#ip_list");
    if (!input || !list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::string text = inputTextUtf8(input);
    uint32_t address = 0;
    if (!parseDottedAddress(text, address)) {
        HTMLayoutSetAttributeByName(input, "class", u"error");
        return;
    }
    HTMLayoutSetAttributeByName(input, "class", u"");
    HELEMENT option = nullptr;
    std::u16string wide = platform::utf8ToUtf16(text);
    HTMLayoutCreateElement("option", wide.c_str(), &option);
    UINT count = 0;
    HTMLayoutGetChildrenCount(list, &count);
    HTMLayoutInsertElement(option, list, count);
    for (HELEMENT other : listOptions(list))
        if (other != option) HTMLayoutSetElementState(other, 0, STATE_CURRENT | STATE_ACTIVE, false);
    HTMLayoutSetElementState(option, STATE_CURRENT | STATE_ACTIVE, 0, false);
    HTMLayoutSetElementState(input, STATE_FOCUS, 0, false);
    setInputText(input, u"");
    HTMLayoutUpdateElement(list, true);
    dhcpOptions_setModified(true);
}

HELEMENT currentAddress(HELEMENT list) {
    return findElement("option:current", list);
}

// The removed address is put back into the input, so it can be corrected and added again. The
// first remaining entry then becomes current, so up, down and remove still have something to act
// on.
void removeAddress() {
    HELEMENT input = dhcpOptionsElement("input#ip_editValue");
    HELEMENT list = dhcpOptionsElement("widget#ip_list");
    HELEMENT chosen = list ? currentAddress(list) : nullptr;
    if (!chosen || !input) return;
    setInputText(input, elementText(chosen));
    HTMLayoutDeleteElement(chosen);
    std::vector<HELEMENT> left = listOptions(list);
    if (!left.empty()) HTMLayoutSetElementState(left.front(), STATE_CURRENT | STATE_ACTIVE, 0, false);
    HTMLayoutUpdateElement(list, true);
    dhcpOptions_setModified(true);
}

// Swaps the current entry with its neighbour. Nothing happens at the top for up, at the bottom for
// down, or when no entry is current.
void moveAddress(bool up) {
    HELEMENT list = dhcpOptionsElement("widget#ip_list");
    HELEMENT chosen = list ? currentAddress(list) : nullptr;
    if (!chosen) return;
    std::vector<HELEMENT> all = listOptions(list);
    size_t i = 0;
    while (i < all.size() && all[i] != chosen)
        ++i;
    if (i == all.size() || (up && i == 0) || (!up && i + 1 == all.size())) return;
    HTMLayoutSwapElements(chosen, all[up ? i - 1 : i + 1]);
    HTMLayoutUpdateElement(list, true);
    dhcpOptions_setModified(true);
}

void chooseBinaryFile() {
    HELEMENT data = dhcpOptionsElement("plaintext#bin_editValue");
    if (!data) {
        FDK_INTERNAL_ERROR();
        return;
    }
    platform::fileDialogParams params;
    params.owner = s.window;
    params.filters = {{u"All files (*.*)", u"*.*"}};
    params.filterIndex = 1;
    params.flags = platform::OFN_PATHMUSTEXIST | platform::OFN_FILEMUSTEXIST;
    std::u16string path;
    // Cancelling the file dialog leaves the data as it was and does not mark the set modified.
    if (!platform::openFileDialog(params, path)) return;
    fstream file;
    if (!file.openRead(path.c_str())) {
        FDK_INTERNAL_ERROR();
        return;
    }
    uint8_t bytes[128];
    uint32_t n = 0;
    // Reads in a loop, because a single read may return fewer bytes than asked. It stops when the
    // 128-byte buffer is full or when read returns 0 or less.
    for (int32_t r; n < sizeof bytes && (r = file.read(bytes + n, uint32_t(sizeof bytes - n))) > 0;)
        n += uint32_t(r);
    if (n == 0) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // A value holds fewer than 64 bytes: a longer file gives none.
    std::u16string hex;
    static const char digits[] = "0123456789abcdef";
    // Writes lowercase hex pairs separated by spaces, the form collectOfType parses back: bytes
    // 0x0A 0xFF give "0a ff". The n < dhcpValueSize condition leaves the text empty for files too
    // long for a value.
    for (uint32_t i = 0; n < dhcpValueSize && i < n; ++i) {
        if (i) hex += u' ';
        hex += char16_t(digits[bytes[i] >> 4]);
        hex += char16_t(digits[bytes[i] & 15]);
    }
    VALUE v;
    ValueInit(&v);
    ValueStringDataSet(&v, hex.data(), UINT(hex.size()), 0);
    HTMLayoutControlSetValue(data, &v);
    ValueClear(&v);
    dhcpOptions_setModified(true);
}

} // namespace

pageText dhcpOptions_valueHtml(const dhcpOption& option, uint32_t type) {
    if (type == dhcpTypeIpList) {
        strokaA text = dhcpOptionText(option, "\n");
        std::string all(text.text, text.length);
        pageText out;
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            if (!out.empty()) out += u"</option><option>";
            out += escapedUtf8(all.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    strokaA text = dhcpOptionText(option, type == dhcpTypeBin ? " " : "");
    return escapedUtf8(std::string(text.text, text.length));
}

// The five options named at the top get fixed editors no matter what type was resolved. Every
// other option gets the editor of its type. For the option being created, that editor goes after
// the number and type head.
pageText dhcpOptions_valueEditorHtml(const pageText& value, uint32_t type, bool automatic) {
    pageText out = u"<br>";
    if (s.current == dhcpPseudoCode) out += newOptionHead();
    switch (s.current) {
    case hostnameCode:
        out += spanned(u"Строковое значение:", textInput(u"40", u"0~9a~zA~Z._-", value));
        break;
    case setupPasswordCode:
        // Kept so that clearing the password field later can put this hash back.
        shownPasswordHash = value; // 32 hex digits
        out += passwordEditor(value);
        break;
    case mtuCode:
        out += spanned(u"Числовое значение:", numberInput(u"u16_editValue", u"10", u"5", value));
        break;
    case bootServerCode:
        out +=
            spanned(u"Лучше указывать здесь IP-адрес сервера, не имя. Многие прошивки сетевых карт понимают "
                    u"только IP, но не понимают DNS-имя.",
                    textInput(u"30", u"a~zA~Z0~9.-_", value));
        break;
    case bootFileCode:
        out += spanned(u"Строковое значение:", textInput(u"40", u"a~zA~Z0~9.-\\/", value));
        break;
    default:
        out += editorOfType(type, value);
    }
    // Only codes that knownDhcpOptionFlag accepts get the automatic checkbox.
    // dhcpOptions_collectValue looks for it under the same condition and reports an internal error
    // when it is missing.
    if (knownDhcpOptionFlag(s.current)) {
        out += u"<br><br><button type=\"checkbox\" id=\"bAuto\" ";
        if (automatic) out += u"checked";
        out += u">Автоопределение сервером</button>";
    }
    return out;
}

// When enabling, the checkbox itself is enabled, but a checked checkbox keeps every other control
// disabled, because the server then picks the value. When disabling, the checkbox is disabled
// along with the rest, and dhcpOptions_collectValue reads that as the option being switched off.
void dhcpOptions_setEditorEnabled(bool enable) {
    HELEMENT pane = dhcpOptionsElement("div#dhcp_option_editor");
    if (!pane) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT automatic = findElement("button#bAuto", pane);
    if (enable && automatic) {
        HTMLayoutSetElementState(automatic, 0, STATE_DISABLED, false);
        if (elementState(automatic) & STATE_CHECKED) enable = false;
    } else if (automatic) {
        HTMLayoutSetElementState(automatic, STATE_DISABLED, 0, false);
    }
    std::pair<HELEMENT, bool> change(automatic, enable);
    HTMLayoutSelectElements(
        pane, "span, input, widget, select, button, plaintext",
        [](HELEMENT he, void* param) {
            auto* p = static_cast<std::pair<HELEMENT, bool>*>(param);
            // The checkbox is skipped here, because its state was already set above according to
            // its own rule.
            if (he != p->first)
                HTMLayoutSetElementState(he, p->second ? 0 : STATE_DISABLED, p->second ? STATE_DISABLED : 0,
                                         false);
            // Returning false lets the selection go on through every matching element of the pane.
            return false;
        },
        &change);
    HTMLayoutUpdateElement(pane, true);
}

// When a code is given, `out` is cleared before reading. When the code is 0, no option is selected
// and nothing is read.
bool dhcpOptions_collectValue(uint32_t code, dhcpCollected& out) {
    if (code == 0) return true;
    out.length = 0;
    out.off = false;
    // The number input exists only while an option is being created. Its text must parse to the
    // same number as `code`, or the pane cannot be stored. The parse stops at the first non-digit,
    // and once the value passes 1000 no more digits are taken, so the number cannot overflow.
    if (HELEMENT number = dhcpOptionsElement("input#option_num")) {
        if (isDisabled(number)) return out.off = true;
        uint32_t n = 0;
        std::string text = inputTextUtf8(number);
        for (char c : text) {
            if (c < '0' || c > '9' || n > 1000) break;
            n = n * 10 + uint32_t(c - '0');
        }
        if (n != code) return false;
    }
    if (HELEMENT select = dhcpOptionsElement("select#option_type")) {
        if (isDisabled(select)) return out.off = true;
        // The select shows its chosen text in a caption element. Matching that text to
        // typeCaptions replaces the incoming type.
        HELEMENT caption = findElement("caption", select);
        if (!caption) return false;
        std::u16string chosen = elementText(caption);
        for (uint32_t t = 0; t < 7; ++t)
            if (chosen == typeCaptions[t]) out.type = t + 1;
    }
    if (!collectOfType(out)) return false;
    out.automatic = false;
    if (knownDhcpOptionFlag(code)) {
        HELEMENT automatic = dhcpOptionsElement("button#bAuto");
        if (!automatic) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        // With the checkbox enabled, the option is on. An "off" reading that comes only from
        // controls disabled because the box is checked is turned into an empty value flagged as
        // automatic.
        if (!isDisabled(automatic)) {
            if (out.off) {
                out.off = false;
                out.length = 0;
            }
            out.automatic = elementState(automatic) & STATE_CHECKED;
        }
    }
    return true;
}

bool dhcpOptions_onValueChange(HELEMENT element) {
    std::u16string id = elementId(element);
    if (id.empty()) return false;
    dhcpOptions_setModified(true);
    // The address input gets the error_ip class when its text is not an address, or when it
    // matches an address already in the list without regard to case. An empty input is not marked.
    if (id == u"ip_editValue") {
        std::string text = inputTextUtf8(element);
        uint32_t address = 0;
        bool bad = !text.empty() && !parseDottedAddress(text, address);
        if (!bad && !text.empty())
            if (HELEMENT list = dhcpOptionsElement("widget#ip_list"))
                for (HELEMENT option : listOptions(list))
                    if (strEqualNoCase(inputTextUtf8(option).c_str(), text.c_str())) bad = true;
        HTMLayoutSetAttributeByName(element, "class", bad ? u"error_ip" : u"");
        return true;
    }
    // While an option is created, a number above 255, or one resolveDhcpOption already finds in
    // the working set, is marked with the error class and changes nothing. Otherwise the current
    // table row, its checkbox and its caption take the new number, shown with three digits (7
    // shows as "007"). s.current then moves from the placeholder to that number.
    if (id == u"option_num") {
        std::string text = inputTextUtf8(element);
        uint32_t n = 0;
        for (char c : text) {
            if (c < '0' || c > '9' || n > 1000) break;
            n = n * 10 + uint32_t(c - '0');
        }
        dhcpOption resolved;
        if (n > 255 || resolveDhcpOption(s.working, n, resolved, nullptr)) {
            HTMLayoutSetAttributeByName(element, "class", u"error");
            return true;
        }
        HTMLayoutSetAttributeByName(element, "class", u"");
        HELEMENT table = dhcpOptionsElement("table#dhcp_options");
        HELEMENT row = table ? findElement(":current", table) : nullptr;
        if (!row) {
            FDK_INTERNAL_ERROR();
            return true;
        }
        std::u16string typed = platform::utf8ToUtf16(text);
        HTMLayoutSetAttributeByName(row, "num", typed.c_str());
        if (HELEMENT box = findElement("button[type=checkbox]", row))
            HTMLayoutSetAttributeByName(box, "num", typed.c_str());
        if (HELEMENT caption = findElement("span", row)) {
            char digits[8];
            snprintf(digits, sizeof digits, "%03u", n);
            std::u16string three(digits, digits + strlen(digits));
            HTMLayoutSetElementInnerText16(caption, three.data(), UINT(three.size()));
        }
        s.current = n;
        return true;
    }
    if (id == u"pass_editValue") {
        HELEMENT hash = dhcpOptionsElement("input#str_editValue");
        if (!hash) return true;
        std::string typed = inputTextUtf8(element);
        // An emptied field puts back the hash that was shown when the editor was built, so the
        // stored hash is kept.
        if (typed.empty()) {
            // An emptied field sets no password: the stored hash stays.
            setInputText(hash, shownPasswordHash);
            return true;
        }
        uint8_t digest[passwordHashSize];
        if (!passwordHash(typed.c_str(), digest)) return true;
        static const char digits[] = "0123456789abcdef";
        std::u16string hex;
        // Each digest byte becomes two lowercase hex digits in the read-only hash field. This text
        // is what gets saved.
        for (uint8_t b : digest) {
            hex += char16_t(digits[b >> 4]);
            hex += char16_t(digits[b & 15]);
        }
        setInputText(hash, hex);
        return true;
    }
    return true;
}

bool dhcpOptions_onStateChange(HELEMENT element) {
    // Elements with a num attribute are the rows' on/off checkboxes. Only the current row's
    // checkbox changes the pane, but any of them is treated as handled.
    if (hasAttribute(element, "num")) {
        std::u16string num = elementAttribute(element, "num");
        if (num == pageNumber(int(s.current))) {
            dhcpOptions_setEditorEnabled(elementState(element) & STATE_CHECKED);
            dhcpOptions_setModified(true);
        }
        return true;
    }
    if (elementId(element) == u"bAuto") {
        // Passing true lets dhcpOptions_setEditorEnabled read the checkbox again. Checking it
        // disables the editors, and clearing it enables them.
        dhcpOptions_setEditorEnabled(true);
        dhcpOptions_setModified(true);
        return true;
    }
    return false;
}

bool dhcpOptions_onTypeChange(HELEMENT element) {
    // The event may come from an element inside the select, which has no id. In that case the
    // enclosing select is used.
    HELEMENT select = elementId(element).empty() ? closestElement(element, "select") : element;
    if (elementId(select) != u"option_type") return false;
    HELEMENT caption = findElement("caption", select);
    std::u16string chosen = caption ? elementText(caption) : std::u16string();
    uint32_t type = 0;
    for (uint32_t t = 0; t < 7; ++t)
        if (chosen == typeCaptions[t]) type = t + 1;
    HELEMENT cell = dhcpOptionsElement("td#editor_new");
    if (!cell) {
        FDK_INTERNAL_ERROR();
        return true;
    }
    // The cell is rebuilt with an empty editor of the new type, so a value typed under the
    // previous type is dropped.
    setElementHtml(cell, editorOfType(type, u""));
    HTMLayoutUpdateElement(cell, true);
    return true;
}

// Returns false for any other id, so the caller can handle it.
bool dhcpOptions_onPaneClick(HELEMENT element, const std::u16string& id) {
    if (id == u"add_ip") {
        addAddress();
    } else if (id == u"remove_ip") {
        removeAddress();
    } else if (id == u"up_ip" || id == u"down_ip") {
        moveAddress(id == u"up_ip");
    } else if (id == u"view") {
        passwordInput_toggleView(s.window, element);
    } else if (id == u"binarySelect") {
        chooseBinaryFile();
    } else {
        return false;
    }
    return true;
}
