/*
 * Builds the setup password page and fills its read-only hash field from the password input as the
 * user types: the text is copied into a local buffer, hashed into hex, wiped and then shown.
 * togglePasswordView switches a named input between a password field and a text field for the view
 * buttons.
 */
#include "setupPassword.h"

#include <cstring>

#include "boundedText.h"
#include "passwordInputRow.h"
#include "programLog.h"
#include "storedSecrets.h"
#include "utilityPages.h"

namespace {
constexpr const char* fdkModule = "utilities";
} // namespace

pageText utility_setuppassPage() {
    pageText out;
    appendUtilityHeader(out, u"Пароль для входа в Norvex Setup, HTTPS и удаленного управления");
    out += u"<div .utility_contents><br><div .div_h><div>Пароль:</div>";
    out += htmlPasswordInputRow(u"", u"utility_pass", u"0", u"view", u"utility_pass", u"", u"", u"30");
    out += u"</div>\n";
    out +=
        u"<br><div .div_h><div>Хэш-функция от пароля. Это значение нужно указать в параметре 018 DHCP "
        u"(Extensions path) для того, чтобы терминал принимал введенный выше пароль для перехода в настройку "
        u"терминала:</div><div><input readonly  id=\"utility_hash\" type=\"text\" maxlength=\"32\" "
        u"size=\"36\" "
        u"value=\"\"></input></div></div></div>\n";
    out += u"<div><button class=\"command helpbutton\" "
           u"id=\"utilitypass_info\">&nbsp;Инструкция</button></div></div>\n";
    return out;
}

void utility_updatePasswordHash(HELEMENT input) {
    const char* text = nullptr;
    char password[64] = {};
    // When there is no input or no text, the zeroed buffer hashes as the empty password.
    if (input && HTMLayoutGetElementInnerText(input, &text) == HLDOM_OK && text)
        strCopyN(password, text, sizeof password);
    char hex[33];
    // Only the first 16 bytes of the password enter the hash, so a 20-character password hashes
    // the same as its first 16 characters.
    passwordHashText(reinterpret_cast<const uint8_t*>(password), uint32_t(strnlen(password, 16)), hex);
    // The cleartext is wiped before the field lookup below, which can return early.
    explicit_bzero(password, sizeof password);
    HELEMENT field = findElement("input#utility_hash");
    if (!field) {
        FDK_INTERNAL_ERROR();
        return;
    }
    pageText digits;
    appendAscii(digits, hex);
    setInnerText(field, digits);
}

bool togglePasswordView(HELEMENT button, HELEMENT scope) {
    std::u16string id = elementAttribute(button, "input");
    HELEMENT input = scope ? findElementW((u"input#" + id).c_str(), scope) : nullptr;
    if (id.empty() || !input) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    HTMLayoutSetAttributeByName(input, "type",
                                elementAttribute(input, "type") == u"text" ? u"password" : u"text");
    // Focus goes back to the input, so typing continues after the click.
    changeState(input, STATE_FOCUS, 0);
    return true;
}
