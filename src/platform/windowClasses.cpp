// Window classes by name, and window messages registered by name.
#include "window.h"
#include "windowState.h"

namespace platform {

using namespace detail;

// A forced failure is used up before the arguments are checked, even for an invalid class. Keys
// are folded, so a name that differs only in ASCII case from a registered one counts as already
// existing.
bool registerClass(const windowClass& wc) {
    std::lock_guard<std::mutex> g(S().m);
    if (S().failRegister > 0) {
        --S().failRegister;
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (wc.name.empty() || !wc.proc) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!S().classes.emplace(fold(wc.name), wc).second) {
        setLastError(ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    return true;
}

bool unregisterClass(std::u16string_view name) {
    std::lock_guard<std::mutex> g(S().m);
    if (S().classes.erase(fold(name)) == 0) {
        setLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return false;
    }
    return true;
}

// Names are folded before lookup, so "Foo" and "foo" get one number. New names count up from
// 0xC000. Past 0xFFFF no name is added, though names already known still resolve.
UINT registerWindowMessage(std::u16string_view name) {
    if (name.empty()) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(S().m);
    auto key = fold(name);
    auto it = S().registered.find(key);
    if (it != S().registered.end()) return it->second;
    if (S().nextRegistered > 0xFFFF) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    UINT n = S().nextRegistered++;
    S().registered.emplace(key, n);
    return n;
}

void failClassRegistrations(int count) {
    std::lock_guard<std::mutex> g(S().m);
    S().failRegister = count;
}

} // namespace platform
