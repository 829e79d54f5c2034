// The registry: typed values under keys in two hives, HKLM (the installation) and HKCU (the user).
// Each hive is one text file under the platform root (machineStateFolder()/HKLM.reg,
// userStateFolder()/HKCU.reg). Every write replaces the file atomically while holding an flock on
// "<file>.lock", so writers in other processes never lose each other's values; readers need no lock.
// A write that cannot have the lock within hiveLockWaitMs(), or before the program's end, fails
// (ETIMEDOUT, ECANCELED) and leaves the file as it was; after such a time-out the next writes to that hive
// look once without waiting until one has the lock, and a write begun after the end waits half a second.
// Key and value names are narrow (UTF-8), "\"-separated, compared ignoring ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class regRoot { localMachine, currentUser };

// Stored value types (the numbers are the ones a registry export uses).
enum regType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

enum class regResult {
    ok,
    notFound, // no such value (or the key is gone)
    moreData, // the buffer is too small; the size holds the size needed
    failed,   // the hive cannot be read, or the handle may not do this
};

// An open key; null means none.
struct regKey;

// Opens an existing key for reading values. Null when it is missing (errno ENOENT) or the hive cannot
// be read (another errno).
regKey* regOpenKey(regRoot root, const char* subkey);
// Opens a key for reading and writing, creating it (and the keys above it) when missing.
regKey* regCreateKey(regRoot root, const char* subkey);
// Releases the key; false when the close failed (the handle is gone all the same). Null gives false.
bool regCloseKey(regKey* key);

// Reads a value as stored; a null or empty name is the key's default value. `type` (may be null)
// receives its type. Strings (REG_SZ, REG_MULTI_SZ) come as UTF-16LE units with their NULs, other
// types as their bytes. `size` is in: the buffer's size in bytes, out: the value's size. A null
// `data` only asks for the size.
regResult regQueryValue(regKey* key, const char* name, uint32_t* type, void* data, uint32_t* size);
// The same with strings as 8-bit (UTF-8) text with their NULs; other types as stored.
regResult regQueryValueA(regKey* key, const char* name, uint32_t* type, void* data, uint32_t* size);

// Writes a value (a null or empty name is the default value). String types take UTF-16LE bytes. False
// with errno: ETIMEDOUT and ECANCELED as above, EACCES or EPERM for a hive this user may not write,
// EROFS, ENOSPC and the like from the file system, EINVAL for a key not opened for writing.
bool regSetValue(regKey* key, const char* name, uint32_t type, const void* data, uint32_t size);
bool regSetString(regKey* key, const char* name, const char* utf8);
bool regSetStringW(regKey* key, const char* name, const char16_t* text);
bool regSetMultiString(regKey* key, const char* name, const std::vector<std::string>& utf8Items);
bool regSetDwordValue(regKey* key, const char* name, uint32_t value);

// One value of a write of several, as regSetValue takes it.
struct regValue {
    std::string name;
    uint32_t type;
    std::string data;
};
// A REG_DWORD, and a REG_SZ of UTF-8 text, as regSetDwordValue and regSetString store them.
regValue regDword(const char* name, uint32_t value);
regValue regString(const char* name, const char* utf8);
// Writes several values of one key in one rewrite of the hive, creating the key (and the keys above it)
// when missing: all of them are stored, or none and not the key either. The same lock and errors as
// regSetValue.
bool regSetValues(regRoot root, const char* subkey, const std::vector<regValue>& values);

// True when the value is gone afterwards.
bool regDeleteValue(regKey* key, const char* name);
// Removes a key with everything under it; true when it is gone afterwards.
bool regDeleteKey(regRoot root, const char* subkey);

// How long a write waits for another writer's lock on the hive: five seconds; a test build takes another
// from FDK_TEST_HIVE_LOCK_WAIT_MS.
constexpr uint32_t hiveLockLimitMs = 5000;
uint32_t hiveLockWaitMs();

// The hive file of a root under the current platform root.
std::string regHivePath(regRoot root);

// Test seams: the next `count` opens (regOpenKey or regCreateKey) or closes fail.
void regFailOpens(int count);
void regFailCloses(int count);
// The next write that would store the value `name`, alone or with others, fails with `error` and leaves
// the hive as it was, as a file system that fills up first does; an empty name clears it.
void regFailValueWrite(const char* name, int error);

} // namespace platform
