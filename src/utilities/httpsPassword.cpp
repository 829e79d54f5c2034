/*
 * Shows and saves the HTTPS admin password block. The field's placeholder tells whether the key
 * file already exists. A save hashes the password, encrypts the hash text under the stored-secret
 * key, and writes "0" followed by the ciphertext atomically to the keys folder. The field text,
 * the byte buffer, the digits and the key are zeroed once used.
 */
#include "httpsPassword.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "atomicFile.h"
#include "desktop.h"
#include "installPaths.h"
#include "nativePath.h"
#include "pageHooks.h"
#include "passwordInputRow.h"
#include "programLog.h"
#include "smallFiles.h"
#include "storedSecrets.h"
#include "utilityPages.h"

namespace {

constexpr const char* fdkModule = "utilities";

void keyFilePath(char16_t* out260) {
    folderFilePath(out260, installFolders.folder(folderKeys), "HTTPS_key.fdk");
}

} // namespace

pageText httpsPasswordBlockHtml(bool enabled) {
    char16_t path[260];
    keyFilePath(path);
    pageText out = u"<div .div_h style=\"width:max-intrinsic;height:2em;\" id=\"div_HTTPS\" ";
    if (!enabled) out += u"disabled ";
    out += u"><b>&nbsp;<button type=\"checkbox\" id=\"https_change_password\">Пароль пользователя "
           u"admin</button></b>"
           u"<div .div_h  id=\"div_password\" style=\"display:none; width:max-intrinsic\">";
    out += htmlPasswordInputRow(u"", u"input_https_password", u"0", u"view", u"input_https_password", u"",
                                fileExists(path) ? u"** encrypted **" : u"", u"20");
    out += u"<button class=\"command savebutton\" id=\"save_httpspass\">Установить</button></div></div>";
    return out;
}

void toggleHttpsPasswordBlock(HELEMENT checkbox) {
    HELEMENT root = mainRoot();
    if (!root) {
        FDK_INTERNAL_ERROR();
        return;
    }
    if (HELEMENT block = findElement("div#div_password", root))
        setStyle(block, "display", (elementState(checkbox) & STATE_CHECKED) ? u"block" : u"none");
}

void onSaveHttpsPassword() {
    HELEMENT input = findElement("input#input_https_password");
    if (!input) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::u16string text = elementText(input);
    // An empty field saves nothing and asks no question.
    if (text.empty()) return;
    if (utilityBox(u"Сохранить пароль службы HTTPS для пользователя admin?", u"Norvex", platform::MB_YESNO) !=
        platform::IDYES)
        return;
    uint8_t password[17] = {};
    uint32_t n = 0;
    // Each character must fit one byte, so a single character above 0xFF refuses the whole
    // password; characters past the sixteenth are dropped silently, e.g. a 20-character ASCII
    // password keeps its first 16.
    for (char16_t c : text) {
        if (c > 0xFF) {
            utilityBox(u"Некорректный пароль.", u"Norvex");
            return;
        }
        if (n < 16) password[n++] = uint8_t(c);
    }
    std::fill(text.begin(), text.end(), u'\0');
    // The result is not checked: only a failed file write shows a box, and the page is rendered
    // again in every case.
    saveHttpsPassword(password, n);
    explicit_bzero(password, sizeof password);
    pageHooks.renderUtilityPage();
}

bool saveHttpsPassword(const uint8_t* password, uint32_t n) {
    uint32_t length = 0;
    // The length stops at n, at 16, or at the first zero byte, so a password with a NUL keeps only
    // the bytes before it.
    while (length < n && length < 16 && password[length])
        ++length;
    char digits[33];
    bool hashed = passwordHashText(password, length, digits);
    uint8_t key[passwordHashSize] = {};
    uint8_t cipher[aesBufferSize];
    // Starts as the length of the 32 hex digits; whatever aesEncrypt leaves here is the count of
    // cipher bytes appended after the leading "0".
    uint32_t size = 32;
    bool encrypted = hashed && deriveStoredKey(key) &&
                     aesEncrypt(key, reinterpret_cast<const uint8_t*>(digits), cipher, &size);
    explicit_bzero(digits, sizeof digits);
    explicit_bzero(key, sizeof key);
    // The secrets are wiped before this return, so a failure at hashing, key derivation or
    // encryption leaves nothing behind and shows no box.
    if (!encrypted) return false;
    if (size < 1) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string bytes = "0";
    bytes.append(reinterpret_cast<const char*>(cipher), size);
    char16_t path[260];
    keyFilePath(path);
    // Written whole or not at all: a failed save leaves the earlier file as it was.
    if (!platform::writeFileAtomic(toNativePath(path), bytes.data(), bytes.size(), 0600)) {
        // errno is read at once, so the code reported is the write's and is not changed while the
        // message is built.
        unsigned error = unsigned(errno);
        pageText text =
            u"Failed to open file " + pageText(path) + u".\nError code: " + pageNumber(int(error));
        utilityBox(text.c_str(), u"Norvex");
        reportError("ERROR", "utilities_common", __LINE__,
                    "INTERNAL ERROR (%d). Please, contact Norvex tech support.", int(error));
        return false;
    }
    return true;
}
