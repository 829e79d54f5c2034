#include "listColumns.h"

#include <algorithm>

#include "terminal.h"
#include "textCollation.h"

namespace {

constexpr uint32_t broadcastAddress = 0xFFFFFFFFu;

template <typename T> int sign(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Network byte order read with the first octet most significant.
uint32_t hostOrder(uint32_t ip) {
    return __builtin_bswap32(ip);
}

// The runtime's _stricmp: ASCII letters folded to lower case, then unsigned bytes.
int compareNoCaseA(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y || !x) return sign(x, y);
    }
}

// Comments and logins are sorted as the desktop sorts texts, letter case ignored.
int compareNoCase(const char16_t* a, const char16_t* b) {
    return platform::compareTextsNoCase(a, b);
}

// Empty texts come after every non-empty one.
template <typename U, typename F> int compareTexts(const U* a, const U* b, F compare) {
    if (!a[0] || !b[0]) return sign(!a[0], !b[0]);
    return compare(a, b);
}

// The MAC is every order's last tie-break (terminalCompare): by itself it adds nothing.
int byMac(const terminal*, const terminal*) {
    return 0;
}

// Terminals without an address last.
int byIp(const terminal* a, const terminal* b) {
    bool noA = a->ip == 0 || a->ip == broadcastAddress, noB = b->ip == 0 || b->ip == broadcastAddress;
    if (noA || noB) return sign(noA, noB);
    return sign(hostOrder(a->ip), hostOrder(b->ip));
}

int byHost(const terminal* a, const terminal* b) {
    return compareTexts(a->host, b->host, compareNoCaseA);
}

int byComment(const terminal* a, const terminal* b) {
    return compareTexts(a->comment, b->comment, compareNoCase);
}

int byLastlogin(const terminal* a, const terminal* b) {
    return compareTexts(a->lastlogin, b->lastlogin, compareNoCase);
}

const char16_t* commentText(const terminal* t) {
    return t->comment;
}

const char16_t* lastloginText(const terminal* t) {
    return t->lastlogin;
}

// Terminals online first, then the most recently seen.
int byAccessTime(const terminal* a, const terminal* b) {
    if (a->onlineCountdown || b->onlineCountdown) return sign(!a->onlineCountdown, !b->onlineCountdown);
    return sign(b->lastSeen, a->lastSeen);
}

} // namespace

// number, show flag, setting, stored place, menu text, sort option's id and caption, names, comparison,
// collated text;
// the cells come from the main window.
listColumn listColumns[listColumnCount] = {
    {1, &listSettings::showMAC, "showMAC", 0, u"MAC - уникальный ID", u"sort_mac", u"MAC", true, byMac},
    {2, &listSettings::showIP, "showIP", 1, u"IP", u"sort_ip", u"IP", true, byIp},
    {3, &listSettings::showHost, "showHost", 2, u"Host", u"sort_host", u"Host", true, byHost},
    {4, &listSettings::showNote, "showNote", 3, u"Комментарий", u"sort_comment", u"Comment", true, byComment,
     commentText},
    {6, &listSettings::showLastlogin, "showLastlogin", 6, u"Последний логин", u"sort_lastlogin",
     u"Последний логин", true, byLastlogin, lastloginText},
    {0, &listSettings::showOnline, "showOnline", 5, u"В сети", nullptr, nullptr, false, nullptr},
    {5, &listSettings::showTime, "showTime", 4, u"Время последнего обращения", u"sort_time",
     u"Время последнего обращения", false, byAccessTime},
    {0, &listSettings::showVersion, "showVersion", 7, u"Версия", nullptr, nullptr, false, nullptr},
};

const listColumn* listColumnBySort(int32_t number) {
    for (const listColumn& c : listColumns)
        if (number && c.number == number) return &c;
    return nullptr;
}

const listColumn* listColumnBySetting(std::u16string_view name) {
    for (const listColumn& c : listColumns) {
        std::string_view setting = c.setting;
        if (setting.size() == name.size() && std::equal(setting.begin(), setting.end(), name.begin()))
            return &c;
    }
    return nullptr;
}
