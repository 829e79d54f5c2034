#include "localName.h"

#include <cstring>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "platformRoot.h"

namespace platform {

namespace {

constexpr size_t maxNameLength = 64;

} // namespace

std::string localSocketPath(const char* name, const char* prefix, const char* kind) {
    if (!name) return {};
    std::string text = name;
    std::string windowsPrefix = prefix;
    if (text.size() >= windowsPrefix.size() &&
        strncasecmp(text.c_str(), windowsPrefix.c_str(), windowsPrefix.size()) == 0)
        text.erase(0, windowsPrefix.size());
    if (text.empty() || text.size() > maxNameLength || text[0] == '.') return {};
    for (char& c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
        if (!allowed) return {};
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    std::string folder = runtimeFolder() + kind + "/";
    if (!makePrivateFolder(folder)) return {};
    std::string path = folder + text;
    if (path.size() + 1 > sizeof(sockaddr_un::sun_path)) return {};
    return path;
}

sockaddr_un localSocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

} // namespace platform
