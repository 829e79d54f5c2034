/*
 * Manages how the stored remote-control passwords are kept: under the standard encryption, or also
 * under a master password. The page is built from dexlinkSettings, which is reread on every build.
 * dexlink_onSaveType enables or disables the password block as the radios change. Save in the
 * master-password mode first checks both entries and sets the new master key, then writes the
 * key-check file, then stores the settings; the plain mode stores only the settings. A successful
 * store builds the page again through pageHooks.
 */
#include "dexlinkStoragePage.h"

#include <cerrno>
#include <cstring>

#include "appMessage.h"
#include "boundedText.h"
#include "desktop.h"
#include "masterPassword.h"
#include "pageHooks.h"
#include "passwordInputRow.h"
#include "programLog.h"
#include "smallFiles.h"
#include "storedPasswords.h"
#include "storedSecrets.h"
#include "utilityPages.h"

namespace {

constexpr const char* fdkModule = "utilities";

const char16_t masterExplanation[] =
    u"Придумайте пароль, которым будут шифроваться сохраненные пароли удаленного управления терминалами. "
    u"Этот "
    u"пароль конфигуратор нигде не будет хранить, его нужно будет вводить один раз после запуска "
    u"конфигуратора, "
    u"чтобы прочитать все сохраненные им пароли удаленного управления терминалами.";

// Returns false both when no path for the key-check file can be formed and when the file is not on
// disk; path holds 260 UTF-16 units.
bool keyCheckFileExists() {
    char16_t path[260];
    return dexlinkKeyCheckFile(path) && fileExists(path);
}

// The text of an input as UTF-8 into 64 bytes (cut to fit).
void inputText(HELEMENT input, char (&out)[64]) {
    const char* text = nullptr;
    // The output is emptied first, so a failed or null read gives an empty string, which the check
    // then reports as a missing password.
    out[0] = 0;
    if (HTMLayoutGetElementInnerText(input, &text) == HLDOM_OK && text) strCopyN(out, text, sizeof out);
}

} // namespace

bool hashMasterPassword(const char* text, uint8_t (&out)[16]) {
    return passwordHash(text, out);
}

pageText utility_dexlinkPage() {
    // The settings are reread from storage on every build, so after a rebuild the radios show what
    // is stored, not an unsaved choice.
    readDexlinkSaveSettings();
    uint32_t type = dexlinkSettings.saveType;
    // The "** encrypted **" placeholder appears only in the master-password mode and only while a
    // key-check file exists; it signals that a password is set without showing it.
    const char16_t* placeholder = type == 1 && keyCheckFileExists() ? u"** encrypted **" : u"";
    pageText out;
    appendUtilityHeader(out, u"Хранение паролей удаленного управления");
    out += u"<div .utility_contents><div style=\"padding:5px\">";
    out += u"<button type=\"radio\" name=\"Dexlink_saveType\" id=\"Dexlink_save\" value=\"0\" ";
    if (type == 0) out += u" checked ";
    out +=
        u">Конфигуратор сохраняет пароли удаленного управления терминалами, используя стандартный алгоритм "
        u"шифрования. </button>";
    out += u"<br><button type=\"radio\" name=\"Dexlink_saveType\" id=\"Dexlink_saveencrypted\" value=\"1\" ";
    if (type == 1) out += u" checked ";
    out += u">Конфигуратор сохраняет пароли удаленного управления терминалами, дополнительно шифруя паролем."
           u"</button>";
    out += u"<div style=\"width:100%;\" id=\"div_encrypted\" ";
    // In the plain mode the password block starts disabled; after that, dexlink_onSaveType
    // switches it.
    if (type == 0) out += u" disabled ";
    out += u"><br>";
    out += masterExplanation;
    out += u"<div .div_h><div "
           u"style=\"width:25em\">Введите&nbsp;пароль&nbsp;шифрования&nbsp;паролей:&nbsp;</div>";
    out +=
        htmlPasswordInputRow(u"", u"NVMaster", u"0", u"utility_view", u"NVMaster", u"", placeholder, u"20");
    out += u"</div><div .div_h style=\"margin-top:1px\"><div style=\"width:25em\">Еще&nbsp;раз:</div>";
    out += htmlPasswordInputRow(u"", u"NVMaster2", u"1", u"utility_view2", u"NVMaster2", u"", placeholder,
                                u"20");
    out += u"</div></div>";
    out +=
        u"<div .div_h style=\"height:2em\"><button class=\"command savebutton\" tabindex=\"2\" "
        u"id=\"saveDexlinkSettings\">Сохранить</button><button class=\"command cancelbutton\" tabindex=\"3\" "
        u"id=\"restoreDexlinkSettings\">Восстановить</button></div></div></div>";
    return out;
}

void dexlink_onSaveType(HELEMENT radio) {
    // Both the radio and the block are searched for inside the nearest enclosing div, so they must
    // share that div.
    HELEMENT division = closestElement(radio, "div");
    HELEMENT encrypted = division ? findElement("button#Dexlink_saveencrypted", division) : nullptr;
    HELEMENT block = division ? findElement("div#div_encrypted", division) : nullptr;
    if (!encrypted || !block) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool on = elementState(encrypted) & STATE_CHECKED;
    // Master-password radio checked: STATE_DISABLED is cleared from the block. Unchecked: it is
    // set.
    changeState(block, on ? 0 : STATE_DISABLED, on ? STATE_DISABLED : 0);
}

bool dexlinkMasterPassword_check() {
    HELEMENT first = findElement("input#NVMaster"), second = findElement("input#NVMaster2");
    if (!first || !second) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    char a[64], b[64];
    inputText(first, a);
    inputText(second, b);
    // Two empty entries count as matching, so they fall through to the empty-password check below.
    bool same = strcmp(a, b) == 0;
    bool empty = a[0] == 0;
    uint8_t key[16] = {};
    // The hash is computed only for matching, non-empty entries, so a mismatch or an empty entry
    // is never hashed.
    bool hashed = same && !empty && hashMasterPassword(a, key);
    // Both plain-text buffers are wiped before any box is shown, so no return path leaves them in
    // memory.
    explicit_bzero(a, sizeof a);
    explicit_bzero(b, sizeof b);
    if (!same) {
        utilityBox(u"Пароли не совпадают.", u"Norvex");
        return false;
    }
    if (empty) {
        utilityBox(u"Не указан пароль для удаленного управления.", u"Norvex");
        return false;
    }
    // Reaching this point means the entries were valid but hashing failed, so it is reported as an
    // internal error, not shown to the user as a box.
    if (!hashed) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Nothing could be encrypted under such a key: another password is needed.
    if (!usableKey(key)) {
        explicit_bzero(key, sizeof key);
        reportError("ERROR", fdkModule, __LINE__, "The master password gives no usable key; it is refused.");
        utilityBox(u"Этот пароль нельзя использовать для шифрования паролей. Придумайте другой пароль.",
                   u"Norvex");
        return false;
    }
    // The question is asked only when a key-check file exists and verifyDexlinkMasterKey returns 0
    // for the new key. Any answer other than Yes wipes the key and refuses it.
    if (keyCheckFileExists() && verifyDexlinkMasterKey(key) == 0 &&
        utilityBox(
            u"Пароль шифрования паролей уже был установлен ранее. Если вы установите новый пароль, то все "
            u"сохраненные ранее файлы с паролями удаленного управления терминалами будут зашифрованы "
            u"неправильно, и вам придется вводить их заново. \nВы уверены, что хотите установить новый файл "
            u"шифрования паролей?",
            u"Norvex", platform::MB_YESNO) != platform::IDYES) {
        explicit_bzero(key, sizeof key);
        return false;
    }
    // The previous key is cleared before the new one is set, so only one master key is held at a
    // time.
    clearDexlinkMasterKey();
    setDexlinkMasterKey(key, sizeof key);
    explicit_bzero(key, sizeof key);
    return true;
}

void saveDexlinkStorageSettings() {
    // If the master-password radio is not found, the save takes the plain-mode branch.
    HELEMENT encrypted = findElement("button#Dexlink_saveencrypted");
    // The settings in memory change only with what is stored.
    dexlinkSaveSettings wanted = dexlinkSettings;
    if (encrypted && (elementState(encrypted) & STATE_CHECKED)) {
        wanted.saveType = 1;
        // A failed check returns before anything is stored; the check has already shown its box.
        if (!dexlinkMasterPassword_check()) return;
        if (!writeDexlinkKeyCheck()) {
            // The key and its check file must agree: without the new file the key is asked for again.
            clearDexlinkMasterKey();
            return;
        }
    } else {
        wanted.saveType = 0;
    }
    // A mode not stored is told, and the page keeps the choice for another Save. The master key and its
    // check file, written already, still agree: the same password saved again asks nothing.
    if (!saveDexlinkSaveSettings(wanted)) {
        showSettingNotStored(mainWindowHandle, u"способ хранения паролей удаленного управления",
                             platform::regRoot::currentUser, errno);
        return;
    }
    // The page is rebuilt only after a successful store, so the placeholder and radios reflect the
    // stored mode.
    pageHooks.renderUtilityPage();
}
