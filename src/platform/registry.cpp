#include "registry.h"

#include "utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicFile.h"
#include "errnoResult.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "testSettings.h"

struct platform::regKey {
    regRoot root;
    std::string path; // without leading or trailing separators; empty is the hive's top
    bool writable;
};

namespace platform {

namespace {

std::atomic<int> failingOpens{0};
std::atomic<int> failingCloses{0};
std::mutex failingValueLock;
std::string failingValue; // empty: none
int failingValueError = 0;

bool takeFailure(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

struct value {
    std::string name;
    uint32_t type;
    std::string data; // the stored bytes
};

struct key {
    std::string path;
    std::vector<value> values;
};

struct hive {
    std::vector<key> keys;
};

char foldAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// `path` is `parent` itself or a key below it.
bool isWithin(const std::string& path, const std::string& parent) {
    if (parent.empty()) return true;
    if (path.size() < parent.size()) return false;
    if (!equalNoCase(path.substr(0, parent.size()), parent)) return false;
    return path.size() == parent.size() || path[parent.size()] == '\\';
}

// Strips separators at both ends; refuses empty parts and control characters.
bool normaliseKeyPath(const char* subkey, std::string& out) {
    std::string path = subkey ? subkey : "";
    size_t first = path.find_first_not_of('\\');
    size_t last = path.find_last_not_of('\\');
    out = first == std::string::npos ? std::string() : path.substr(first, last - first + 1);
    if (out.find("\\\\") != std::string::npos) return false;
    for (char c : out)
        if (uint8_t(c) < 0x20 || c == ']') return false;
    return true;
}

std::string valueName(const char* name) {
    return name ? std::string(name) : std::string();
}

// UTF-8 text to UTF-16LE bytes; invalid sequences become U+FFFD.
std::string utf16FromUtf8(const std::string& text) {
    std::string out;
    for (char16_t u : utf8ToUtf16(text)) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// UTF-16LE bytes to UTF-8 (NUL units kept as NUL bytes); a lone surrogate gives U+FFFD and
// `valid` false; an odd last byte is dropped.
std::string utf8FromUtf16(const std::string& bytes, bool* valid = nullptr) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < units.size(); ++k)
        units[k] = char16_t(uint8_t(bytes[2 * k]) | (uint8_t(bytes[2 * k + 1]) << 8));
    std::string out = utf16ToUtf8(units, valid);
    if (valid && bytes.size() % 2) *valid = false;
    return out;
}

// ---- the hive file ----------------------------------------------------------------------------
//
//   [Software\Norvex]
//   @="/opt/norvex/"                  the key's default value
//   "Data"="/var/lib/norvex/"         REG_SZ
//   "httpboot"=dword:00000001         REG_DWORD
//   "BindIP"=multi:"10.0.0.1","10.0.0.2"
//   "salt"=hex:01,02,03               REG_BINARY
//   "odd"=hex(1):41,00,42             any type with bytes that have no readable form
//
// Quoted texts escape '\\', '"' and control bytes (\xHH).

std::string quote(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        uint8_t b = uint8_t(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hexBytes(const std::string& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        out += digits[uint8_t(data[i]) >> 4];
        out += digits[uint8_t(data[i]) & 15];
    }
    return out;
}

// The strings of a REG_SZ (one) or REG_MULTI_SZ (several) value when it has a readable form.
bool readableStrings(const value& v, std::vector<std::string>& items) {
    bool valid = false;
    std::string text = utf8FromUtf16(v.data, &valid);
    if (!valid || text.empty() || text.back() != 0) return false;
    items.clear();
    if (v.type == REG_SZ) {
        if (text.find('\0') != text.size() - 1) return false;
        items.push_back(text.substr(0, text.size() - 1));
        return true;
    }
    if (text.size() < 2 || text[text.size() - 2] != 0) return false;
    size_t start = 0;
    while (start < text.size() - 1) {
        size_t end = text.find('\0', start);
        if (end == start) return false; // an empty item would end the list early
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return !items.empty();
}

std::string serialise(const hive& h) {
    std::string out = "; Fleetdesk registry hive: written by the program, one value a line.\n";
    for (const key& k : h.keys) {
        out += "\n[" + k.path + "]\n";
        for (const value& v : k.values) {
            out += v.name.empty() ? std::string("@") : quote(v.name);
            out += '=';
            std::vector<std::string> items;
            if ((v.type == REG_SZ || v.type == REG_MULTI_SZ) && readableStrings(v, items)) {
                if (v.type == REG_MULTI_SZ) out += "multi:";
                for (size_t i = 0; i < items.size(); ++i)
                    out += (i ? "," : "") + quote(items[i]);
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                char text[20];
                uint32_t d = uint32_t(uint8_t(v.data[0])) | uint32_t(uint8_t(v.data[1])) << 8 |
                             uint32_t(uint8_t(v.data[2])) << 16 | uint32_t(uint8_t(v.data[3])) << 24;
                snprintf(text, sizeof text, "dword:%08x", d);
                out += text;
            } else if (v.type == REG_BINARY) {
                out += "hex:" + hexBytes(v.data);
            } else {
                out += "hex(" + std::to_string(v.type) + "):" + hexBytes(v.data);
            }
            out += '\n';
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at `pos`, moving past it.
bool parseQuoted(const std::string& line, size_t& pos, std::string& out) {
    out.clear();
    if (pos >= line.size() || line[pos] != '"') return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size()) return false;
        if (line[pos] == 'x') {
            if (pos + 2 >= line.size() || hexValue(line[pos + 1]) < 0 || hexValue(line[pos + 2]) < 0)
                return false;
            out += char(hexValue(line[pos + 1]) * 16 + hexValue(line[pos + 2]));
            pos += 2;
        } else if (line[pos] == '\\' || line[pos] == '"') {
            out += line[pos];
        } else {
            return false;
        }
    }
    return false;
}

bool parseHex(const std::string& text, std::string& out) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        if (pos + 1 >= text.size() || hexValue(text[pos]) < 0 || hexValue(text[pos + 1]) < 0) return false;
        out += char(hexValue(text[pos]) * 16 + hexValue(text[pos + 1]));
        pos += 2;
        if (pos < text.size() && text[pos++] != ',') return false;
    }
    return true;
}

bool parseValue(const std::string& line, value& v) {
    size_t pos = 0;
    if (line[0] == '@') {
        v.name.clear();
        pos = 1;
    } else if (!parseQuoted(line, pos, v.name)) {
        return false;
    }
    if (pos >= line.size() || line[pos++] != '=') return false;
    std::string rest = line.substr(pos);
    std::vector<std::string> items;
    if (rest.rfind("multi:", 0) == 0 || (!rest.empty() && rest[0] == '"')) {
        v.type = rest[0] == '"' ? REG_SZ : REG_MULTI_SZ;
        size_t p = rest[0] == '"' ? 0 : 6;
        std::string utf8;
        for (;;) {
            std::string item;
            if (!parseQuoted(rest, p, item)) return false;
            utf8 += item + '\0';
            if (p == rest.size()) break;
            if (v.type == REG_SZ || rest[p++] != ',') return false;
        }
        if (v.type == REG_MULTI_SZ) utf8 += '\0';
        v.data = utf16FromUtf8(utf8);
        return true;
    }
    if (rest.rfind("dword:", 0) == 0) {
        std::string digits = rest.substr(6);
        if (digits.size() != 8) return false;
        uint32_t d = 0;
        for (char c : digits) {
            if (hexValue(c) < 0) return false;
            d = d * 16 + uint32_t(hexValue(c));
        }
        v.type = REG_DWORD;
        v.data = std::string{char(d), char(d >> 8), char(d >> 16), char(d >> 24)};
        return true;
    }
    if (rest.rfind("hex:", 0) == 0) {
        v.type = REG_BINARY;
        return parseHex(rest.substr(4), v.data);
    }
    if (rest.rfind("hex(", 0) == 0) {
        size_t close = rest.find("):");
        if (close == std::string::npos || close == 4) return false;
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            if (rest[i] < '0' || rest[i] > '9' || type > 100000000) return false;
            type = type * 10 + uint32_t(rest[i] - '0');
        }
        v.type = type;
        return parseHex(rest.substr(close + 2), v.data);
    }
    return false;
}

bool parseHive(const std::string& text, hive& h) {
    h.keys.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return false;
            std::string path;
            if (!normaliseKeyPath(line.substr(1, line.size() - 2).c_str(), path)) return false;
            h.keys.push_back(key{path, {}});
            continue;
        }
        value v;
        if (h.keys.empty() || !parseValue(line, v)) return false;
        h.keys.back().values.push_back(v);
    }
    return true;
}

bool readAll(const std::string& path, std::string& out, bool& missing) {
    out.clear();
    missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return missing;
    }
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, size_t(n));
    }
    close(fd);
    return true;
}

// A missing hive file is an empty hive.
bool loadHive(regRoot root, hive& h) {
    std::string text;
    bool missing = false;
    if (!readAll(regHivePath(root), text, missing)) return false;
    return parseHive(text, h) || failWith(EINVAL);
}

key* findKey(hive& h, const std::string& path) {
    for (key& k : h.keys)
        if (equalNoCase(k.path, path)) return &k;
    return nullptr;
}

bool keyExists(hive& h, const std::string& path) {
    if (path.empty()) return true;
    for (key& k : h.keys)
        if (isWithin(k.path, path)) return true;
    return false;
}

value* findValue(key& k, const std::string& name) {
    for (value& v : k.values)
        if (equalNoCase(v.name, name)) return &v;
    return nullptr;
}

// Makes the key at `path` where missing, and every key above it as a key of its own.
void makeKeys(hive& h, const std::string& path) {
    for (size_t sep = path.find('\\');; sep = path.find('\\', sep + 1)) {
        std::string part = path.substr(0, sep);
        if (!part.empty() && !findKey(h, part)) h.keys.push_back(key{part, {}});
        if (sep == std::string::npos) break;
    }
}

// Whether the write of `values` meets the failing value of regFailValueWrite, which it uses up (errno set).
bool takeValueFailure(const std::vector<regValue>& values) {
    std::lock_guard<std::mutex> guard(failingValueLock);
    if (failingValue.empty()) return false;
    for (const regValue& v : values)
        if (equalNoCase(v.name, failingValue)) {
            failingValue.clear();
            errno = failingValueError;
            return true;
        }
    return false;
}

// Whether the last wait for a hive's lock ran out (HKLM, HKCU): a writer stopped while holding it. The
// writes that follow (a window's close stores more than one setting) look once and do not wait again,
// until one has the lock.
std::atomic<bool> hiveLockStuck[2];

// How long a write made once the end has come (the window's placement) may wait for a writer that holds
// the lock for a moment: the end does not cut it, and it holds the end no longer than this.
constexpr uint32_t hiveLockWaitAtEndMs = 500;

// Takes the hive's write lock on `lock`. Another writer holds it for a moment; one that was stopped while
// holding it (a copy of the console, a tool) must hold neither the window's thread nor the program's end:
// the wait lasts hiveLockWaitMs() at most (ETIMEDOUT) and gives up at the end (ECANCELED); a write begun
// after the end waits hiveLockWaitAtEndMs at most.
bool lockHive(regRoot root, int lock) {
    std::atomic<bool>& stuck = hiveLockStuck[root == regRoot::localMachine ? 0 : 1];
    const auto start = std::chrono::steady_clock::now();
    const bool atEnd = programEnding();
    const uint32_t limitMs =
        stuck ? 0 : atEnd ? std::min(hiveLockWaitMs(), hiveLockWaitAtEndMs) : hiveLockWaitMs();
    for (;;) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            stuck = false;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limitMs)) {
            stuck = true;
            return failWith(ETIMEDOUT);
        }
        if (!(atEnd ? pauseWhile(10, [] { return false; }) : pauseUntilEnd(10))) return failWith(ECANCELED);
    }
}

// Runs `change` on the current hive under the hive's write lock and saves the result atomically.
// `change` returns false to leave the file as it is.
template <typename F> bool updateHive(regRoot root, F change) {
    std::string file = regHivePath(root);
    std::string folder = file.substr(0, file.rfind('/') + 1);
    bool user = root == regRoot::currentUser;
    if (!(user ? makePrivateFolder(folder) : makeFolders(folder, 0755))) return false;
    int lock = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, user ? 0600 : 0644);
    if (lock < 0) return false;
    if (!lockHive(root, lock)) {
        int error = errno;
        close(lock);
        return failWith(error);
    }
    hive h;
    bool ok = loadHive(root, h) && change(h);
    if (ok) {
        // A new hive starts readable by its owner only (the machine hive holds the stored-secret
        // passphrase and salt); the atomic save keeps an existing file's mode.
        int fresh = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fresh >= 0) close(fresh);
        std::string text = serialise(h);
        ok = writeFileAtomic(file, text.data(), text.size());
    }
    int error = errno;
    close(lock); // releases the flock
    return ok || failWith(error);
}

regKey* openKey(regRoot root, const char* subkey, bool create) {
    std::string path;
    if (takeFailure(failingOpens)) return refused<regKey>(EIO);
    if (!normaliseKeyPath(subkey, path)) return refused<regKey>(EINVAL);
    if (create) {
        bool made = updateHive(root, [&](hive& h) {
            makeKeys(h, path);
            return true;
        });
        if (!made) return nullptr;
    } else {
        hive h;
        if (!loadHive(root, h)) return nullptr; // errno says why
        if (!keyExists(h, path)) return refused<regKey>(ENOENT);
    }
    return new regKey{root, path, create};
}

// Stores `values` in the key at `path`, made when missing, in one update: all of them or none.
bool storeValues(regRoot root, const std::string& path, const std::vector<regValue>& values) {
    for (const regValue& v : values)
        for (char c : v.name)
            if (uint8_t(c) < 0x20 && c != '\t') return failWith(EINVAL);
    return updateHive(root, [&](hive& h) {
        if (takeValueFailure(values)) return false;
        makeKeys(h, path);
        key* k = findKey(h, path);
        if (!k) {
            h.keys.push_back(key{path, {}}); // the hive's top
            k = &h.keys.back();
        }
        for (const regValue& v : values) {
            if (value* stored = findValue(*k, v.name)) {
                stored->type = v.type;
                stored->data = v.data;
            } else {
                k->values.push_back(value{v.name, v.type, v.data});
            }
        }
        return true;
    });
}

bool storeValue(regKey* handle, const regValue& v) {
    if (!handle || !handle->writable) return failWith(EINVAL);
    return storeValues(handle->root, handle->path, {v});
}

} // namespace

uint32_t hiveLockWaitMs() {
    return waitSettingMs("FDK_TEST_HIVE_LOCK_WAIT_MS", hiveLockLimitMs);
}

std::string regHivePath(regRoot root) {
    return root == regRoot::localMachine ? machineStateFolder() + "HKLM.reg" : userStateFolder() + "HKCU.reg";
}

regKey* regOpenKey(regRoot root, const char* subkey) {
    return openKey(root, subkey, false);
}

regKey* regCreateKey(regRoot root, const char* subkey) {
    return openKey(root, subkey, true);
}

bool regCloseKey(regKey* key) {
    if (!key) return false;
    delete key;
    return !takeFailure(failingCloses);
}

regResult regQueryValue(regKey* handle, const char* name, uint32_t* type, void* data, uint32_t* size) {
    if (!handle || !size) return regResult::failed;
    hive h;
    if (!loadHive(handle->root, h) || !keyExists(h, handle->path)) return regResult::failed;
    key* k = findKey(h, handle->path);
    value* v = k ? findValue(*k, valueName(name)) : nullptr;
    if (!v) return regResult::notFound;
    if (type) *type = v->type;
    uint32_t room = *size;
    *size = uint32_t(v->data.size());
    if (!data) return regResult::ok;
    if (room < v->data.size()) return regResult::moreData;
    memcpy(data, v->data.data(), v->data.size());
    return regResult::ok;
}

regResult regQueryValueA(regKey* handle, const char* name, uint32_t* type, void* data, uint32_t* size) {
    if (!size) return regResult::failed;
    uint32_t storedType = REG_NONE, storedSize = 0;
    regResult r = regQueryValue(handle, name, &storedType, nullptr, &storedSize);
    if (r != regResult::ok) return r;
    std::string stored(storedSize, '\0');
    if (storedSize) {
        r = regQueryValue(handle, name, &storedType, stored.data(), &storedSize);
        if (r != regResult::ok) return r == regResult::moreData ? regResult::failed : r; // changed meanwhile
        stored.resize(storedSize);
    }
    std::string bytes = storedType == REG_SZ || storedType == REG_MULTI_SZ ? utf8FromUtf16(stored) : stored;
    if (type) *type = storedType;
    uint32_t room = *size;
    *size = uint32_t(bytes.size());
    if (!data) return regResult::ok;
    if (room < bytes.size()) return regResult::moreData;
    memcpy(data, bytes.data(), bytes.size());
    return regResult::ok;
}

// The key is recreated when someone removed it meanwhile.
bool regSetValue(regKey* handle, const char* name, uint32_t type, const void* data, uint32_t size) {
    if (size && !data) return failWith(EINVAL);
    return storeValue(handle,
                      regValue{valueName(name), type, std::string(static_cast<const char*>(data), size)});
}

bool regSetString(regKey* key, const char* name, const char* utf8) {
    return storeValue(key, regString(name, utf8));
}

bool regSetStringW(regKey* key, const char* name, const char16_t* text) {
    std::string units;
    for (const char16_t* p = text; p && *p; ++p) {
        units += char(*p & 0xFF);
        units += char(*p >> 8);
    }
    units.append(2, '\0');
    return regSetValue(key, name, REG_SZ, units.data(), uint32_t(units.size()));
}

bool regSetMultiString(regKey* key, const char* name, const std::vector<std::string>& utf8Items) {
    std::string utf8;
    for (const std::string& item : utf8Items)
        utf8 += item + '\0';
    utf8 += '\0';
    std::string units = utf16FromUtf8(utf8);
    return regSetValue(key, name, REG_MULTI_SZ, units.data(), uint32_t(units.size()));
}

bool regSetDwordValue(regKey* key, const char* name, uint32_t value) {
    return storeValue(key, regDword(name, value));
}

regValue regDword(const char* name, uint32_t value) {
    return regValue{valueName(name), REG_DWORD,
                    std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)}};
}

regValue regString(const char* name, const char* utf8) {
    return regValue{valueName(name), REG_SZ, utf16FromUtf8(std::string(utf8 ? utf8 : "") + '\0')};
}

bool regSetValues(regRoot root, const char* subkey, const std::vector<regValue>& values) {
    std::string path;
    if (!normaliseKeyPath(subkey, path)) return failWith(EINVAL);
    return storeValues(root, path, values);
}

bool regDeleteValue(regKey* handle, const char* name) {
    if (!handle || !handle->writable) return false;
    std::string n = valueName(name);
    return updateHive(handle->root, [&](hive& h) {
        key* k = findKey(h, handle->path);
        if (!k) return true;
        std::erase_if(k->values, [&](const value& v) { return equalNoCase(v.name, n); });
        return true;
    });
}

bool regDeleteKey(regRoot root, const char* subkey) {
    std::string path;
    if (!normaliseKeyPath(subkey, path) || path.empty()) return false;
    return updateHive(root, [&](hive& h) {
        std::erase_if(h.keys, [&](const key& k) { return isWithin(k.path, path); });
        return true;
    });
}

void regFailOpens(int count) {
    failingOpens = count;
}
void regFailCloses(int count) {
    failingCloses = count;
}
void regFailValueWrite(const char* name, int error) {
    std::lock_guard<std::mutex> guard(failingValueLock);
    failingValue = valueName(name);
    failingValueError = error;
}

} // namespace platform
