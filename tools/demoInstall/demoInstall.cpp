// Writes a demonstration installation of the console: the installation's registry settings under a
// platform root (with secrets of its own: the password-hash separator, the salt and passphrase of
// stored secrets, and the public key the simulated terminals sign their announcements with, whose
// secret half is kept beside the root), the four boot services when asked, the program folder (our
// skin, the fonts, a version with the sample parameter plug-in and its boot files) and a data folder
// with subnet groups, templates, connections and a few terminals, and the list of the terminals the
// terminal simulator plays (simulated-terminals beside the key).
//
// Usage: fdk_demo_install <platform root> <program folder> <data folder> <skin folder> <plug-in .so>
//                         [terminal count] [boot service program] [viewer program]
// The secrets are written on first use and kept after (stored secrets stay readable); the program
// folder is written anew each time, every file by rename; an existing data folder is kept as it is.
// With a boot service program (the boot service simulator), the four boot services are that program,
// started as child processes through the service control, and their settings are written anew each
// time. With a viewer program (the viewer simulator), it is the remote-control viewer: the program
// folder's bin/dexlink, where the console looks for it first, with its script in the root's viewer/
// folder (scripts/demo-console.sh names it to the console, which passes it on to the viewer).
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atomicFile.h"
#include "bootServices.h"
#include "platformRoot.h"
#include "random.h"
#include "registry.h"
#include "storedPassphrase.h"

namespace fs = std::filesystem;

namespace {

const char* const kFontDir = "/usr/share/fonts/truetype/dejavu/";

std::string utf16le(const std::string& utf8) {
    std::u16string wide;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        char32_t cp = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide += char16_t(0xD800 + (cp >> 10));
            wide += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            wide += char16_t(cp);
        }
    }
    std::string bytes = "\xFF\xFE";
    for (char16_t u : wide) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return bytes;
}

// Every file is written anew and renamed over the old one, never rewritten in place: a console that
// runs on the installation keeps what it has open or mapped (the version's plug-in) as it was.
bool writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    return platform::writeFileAtomic(path, bytes.data(), bytes.size(), mode) &&
           chmod(path.c_str(), mode) == 0;
}

bool installFile(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat st;
    if (!in || stat(from.c_str(), &st) != 0) return false;
    return writeFile(to.string(), bytes, st.st_mode & 07777);
}

// The folder `to` made the same as `from`: each file installed as above, and what `from` no longer
// holds removed.
void installTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const auto& entry : fs::recursive_directory_iterator(from, ec)) {
        fs::path target = to / fs::relative(entry.path(), from, ec);
        if (entry.is_directory())
            fs::create_directories(target, ec);
        else if (entry.is_regular_file())
            installFile(entry.path(), target);
    }
    std::vector<fs::path> gone;
    for (const auto& entry : fs::recursive_directory_iterator(to, ec))
        if (!fs::exists(from / fs::relative(entry.path(), to, ec))) gone.push_back(entry.path());
    for (const fs::path& p : gone)
        fs::remove_all(p, ec);
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

struct demoTerminal {
    const char* mac;
    const char* ip;
    const char* host;
    const char* comment;
    const char* platform;
    int platformTag; // the platform as the terminal announces it
};

const demoTerminal kTerminals[] = {
    {"00.1A.2B.3C.4D.01", "10.77.0.11", "reception", "Приёмная у входа", "x86", 1},
    {"00.1A.2B.3C.4D.02", "10.77.0.12", "accounting-1", "Бухгалтерия у окна", "x86", 1},
    {"00.1A.2B.3C.4D.03", "10.77.0.13", "accounting-2", "Бухгалтерия у стены", "x86", 1},
    {"00.1A.2B.3C.4D.04", "10.77.0.14", "warehouse", "Склад", "Pi2B", 3},
    {"00.1A.2B.3C.4D.05", "10.77.0.15", "meeting-room", "Переговорная", "x86", 1},
    {"00.1A.2B.3C.4D.06", "10.77.0.16", "lab", "Лаборатория", "Pi2B", 3},
};

void writeTerminal(const std::string& data, const std::string& mac, const std::string& ip,
                   const std::string& host, const std::string& comment, const std::string& platform, int n) {
    std::string folder = data + "terminals/" + mac + "/";
    fs::create_directories(folder);
    writeFile(folder + "ip", ip);
    writeFile(folder + "host", host);
    writeFile(folder + "version", "6.2.80");
    writeFile(folder + "platform", platform);
    writeFile(folder + "isnorvex", "1");
    writeFile(folder + "lastlogin", utf16le("user" + std::to_string(n)));
    writeFile(folder + "comment", utf16le(comment));
    writeFile(folder + "WOLport", utf16le("9"));
    // Only parameters the demonstration's version knows, so that its editors open on them directly.
    writeFile(folder + "config.fdk",
              utf16le("resolution=1280x1024\r\nusb_redirect=on\r\ntemplate office\r\n"
                      "first screen\r\nconnection terminal-server\r\nresolution=1024x768\r\n"));
}

void writeData(const std::string& data, int terminals) {
    for (const char* folder : {"templates", "connections", "everyone", "terminals", "keys", "dhcp", "logs"})
        fs::create_directories(data + folder);
    writeFile(data + "everyone/all.fdk",
              utf16le("resolution=1024x768\r\nusb_redirect=off\r\nbanner=Fleetdesk\r\n"));
    writeFile(data + "everyone/default.fdk", utf16le("# Группы подсетей\r\n0a 10.77.0.0/25 Офис\r\n"
                                                     "0b 10.77.0.128/25 Склад\r\n0f all Прочие\r\n"));
    writeFile(data + "templates/office.fdk", utf16le("refresh=75\r\nusb_redirect=on\r\n"));
    writeFile(data + "templates/kiosk.fdk", utf16le("banner=Киоск\r\nusb_redirect=off\r\n"));
    writeFile(data + "templates/dual-monitor.fdk", utf16le("M2_display=HDMI-1\r\nM2_position=right\r\n"));
    writeFile(data + "connections/terminal-server.fdk",
              utf16le("displayName=Терминальный сервер\r\nserver=10.77.0.2\r\n"));
    writeFile(data + "connections/web-portal.fdk", utf16le("displayName=Веб-портал\r\nserver=10.77.0.4\r\n"));
    writeFile(data + "connections/accounting.fdk",
              utf16le("displayName=Бухгалтерия\r\nserver=10.77.0.3\r\n"));
    int n = 0;
    for (const demoTerminal& t : kTerminals) {
        if (n >= terminals) break;
        writeTerminal(data, t.mac, t.ip, t.host, t.comment, t.platform, ++n);
    }
    // A larger fleet for measurements: numbered terminals after the named ones.
    for (; n < terminals; ++n) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00.1A.2B.3D.%02X.%02X", (n >> 8) & 0xFF, n & 0xFF);
        std::string ip = "10.78." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        writeTerminal(data, mac, ip, "kiosk-" + std::to_string(n), "Место " + std::to_string(n), "x86", n);
    }
}

// The terminals the terminal simulator plays in the demonstration, one a line as its --terminals
// option reads them: the named terminals of the data folder, with their last login.
bool writeSimulatedTerminals(const std::string& root, int terminals) {
    std::string list;
    int n = 0;
    for (const demoTerminal& t : kTerminals) {
        if (n >= terminals) break;
        std::string mac = t.mac;
        std::replace(mac.begin(), mac.end(), '.', ':');
        list += mac + " " + t.ip + " " + t.host + " " + std::to_string(t.platformTag) + " user" +
                std::to_string(++n) + "\n";
    }
    return writeFile(root + "simulated-terminals", list);
}

bool installed() {
    platform::regKey* key = platform::regOpenKey(platform::regRoot::localMachine, "Software\\Norvex");
    if (!key) return false;
    uint32_t type = 0, size = 0;
    bool found = platform::regQueryValue(key, "StoredSecretPassphrase", &type, nullptr, &size) ==
                 platform::regResult::ok;
    platform::regCloseKey(key);
    return found;
}

bool writeRegistry(const std::string& root, const std::string& program, const std::string& data) {
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    if (!key) return false;
    unsigned char salt[8], separator = 0, signingPublic[crypto_sign_PUBLICKEYBYTES],
                           signingSecret[crypto_sign_SECRETKEYBYTES];
    char passphrase[16];
    if (!platform::systemRandomBytes(salt, sizeof salt)) return false;
    while (separator == 0)
        if (!platform::systemRandomBytes(&separator, 1)) return false;
    // The passphrase is drawn under the separator, which its key depends on.
    if (!platform::regSetDwordValue(key, "PasswordHashSeparator", separator) ||
        !drawStoredPassphrase(platform::systemRandomBytes, passphrase)) {
        platform::regCloseKey(key);
        return false;
    }
    crypto_sign_keypair(signingPublic, signingSecret);
    bool ok = platform::regSetString(key, "Programs", program.c_str()) &&
              platform::regSetString(key, "Data", data.c_str()) &&
              platform::regSetValue(key, "StoredSecretSalt", platform::REG_BINARY, salt, sizeof salt) &&
              platform::regSetString(key, "StoredSecretPassphrase", passphrase) &&
              platform::regSetValue(key, "TerminalSignaturePublicKey", platform::REG_BINARY, signingPublic,
                                    sizeof signingPublic);
    platform::regCloseKey(key);
    // The secret half, for the simulated terminals that sign their announcements; only the owner reads it.
    std::string secret(reinterpret_cast<char*>(signingSecret), sizeof signingSecret);
    ok = ok && writeFile(withSlash(root) + "terminal-signing.key", secret, 0600);
    sodium_memzero(signingSecret, sizeof signingSecret);
    return ok;
}

// What each simulated boot service logs after "<label> service running", one line every few seconds in
// turn; a line that starts with a terminal's address reaches that terminal's log too.
struct serviceLines {
    const char* label;
    const char* lines[3];
};
const serviceLines kServiceLines[] = {
    {"TFTP",
     {"[10.77.0.11] RRQ 6.2.80/norvex.pxe octet, sent 1 block",
      "[10.77.0.12] RRQ 6.2.80/packages/kernel octet",
      "[10.77.0.13] transfer of 6.2.80/packages/initrd.img complete"}},
    {"DHCP",
     {"[10.77.0.11] DHCPREQUEST from 00:1a:2b:3c:4d:01, DHCPACK 10.77.0.11",
      "[10.77.0.14] DHCPDISCOVER from 00:1a:2b:3c:4d:04, DHCPOFFER 10.77.0.14",
      "[10.77.0.12] lease 10.77.0.12 renewed for 86400 s"}},
    {"HTTP",
     {"[10.77.0.12] GET /terminals/00.1A.2B.3C.4D.02/config.fdk 200",
      "[10.77.0.13] GET /everyone/all.fdk 200", "[10.77.0.11] GET /templates/office.fdk 200"}},
    {"HTTPS",
     {"[10.77.0.14] GET /6.2.80/packages/kernel 200", "[10.77.0.11] TLS session resumed",
      "[10.77.0.13] GET /keys/terminal.pub 404"}},
};

// One argument of a command line as the service control splits it: quoted when it holds a blank.
std::string argument(const std::string& text) {
    return text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
}

// The four boot services as child processes of the simulator, each with its lines; the DHCP service
// knows the simulated terminals' leases.
bool writeServices(const std::string& simulator) {
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    bool ok = key && platform::regSetString(key, "ServiceControl", "processes");
    platform::regCloseKey(key);
    for (const bootService& service : bootServices) {
        std::string command = argument(simulator) + " --service " + service.label + " --count 0 --rate 0.25" +
                              " --line " + argument(std::string(service.label) + " service running");
        for (const serviceLines& s : kServiceLines)
            if (std::string(s.label) == service.label)
                for (const char* line : s.lines)
                    command += " --line " + argument(line);
        if (std::string(service.label) == "DHCP")
            command += " --leases 10.77.0.11,10.77.0.12,10.77.0.13,10.77.0.14";
        key = platform::regCreateKey(
            platform::regRoot::localMachine,
            (std::string("Software\\Norvex\\Services\\") + service.serviceName).c_str());
        ok = ok && key && platform::regSetString(key, "CommandLine", command.c_str());
        platform::regCloseKey(key);
    }
    return ok;
}

// The viewer as on a real installation: it asks for the terminal's password, which the terminal takes,
// says so in the terminal's log and shows its window until the console lets it go.
bool installViewer(const std::string& root, const std::string& program, const std::string& viewer) {
    fs::create_directories(root + "viewer");
    return installFile(viewer, program + "bin/dexlink") &&
           writeFile(root + "viewer/default.script",
                     "request\naccept\nlog Dexlink: пароль принят, сеанс открыт\nwindow\n");
}

void writeProgram(const std::string& program, const std::string& skin, const std::string& plugin) {
    fs::create_directories(program + "bin");
    fs::create_directories(program + "docs/fonts");
    installTree(skin, program + "bin/skin");
    const char* fonts[][2] = {{"DejaVuSansMono.ttf", "SourceCodePro-Regular.ttf"},
                              {"DejaVuSansMono-Bold.ttf", "SourceCodePro-Bold.ttf"},
                              {"DejaVuSans.ttf", "fontello.ttf"}};
    for (auto& f : fonts)
        installFile(std::string(kFontDir) + f[0], program + "docs/fonts/" + f[1]);
    // One version: its parameter plug-in and its PC boot files. They stand in for the real ones: boot
    // media made of them show what the wizard writes, but boot nothing.
    fs::create_directories(program + "bin/6.2.80");
    installFile(plugin, program + "bin/6.2.80/spec.so");
    fs::create_directories(program + "tftpdroot/6.2.80/packages");
    writeFile(program + "tftpdroot/6.2.80/norvex.pxe", "demonstration boot loader");
    writeFile(program + "bin/isolinux49.bin", std::string(2048, '\0'));
    for (const char* file : {"kernel", "initrd.img", "memtest"})
        writeFile(program + "tftpdroot/6.2.80/packages/" + file, std::string("demonstration ") + file + "\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(
            stderr,
            "usage: %s <platform root> <program folder> <data folder> <skin folder> <plug-in> [terminals] "
            "[boot service program] [viewer program]\n",
            argv[0]);
        return 2;
    }
    if (sodium_init() < 0) return 1;
    std::string root = withSlash(argv[1]), program = withSlash(argv[2]), data = withSlash(argv[3]);
    int terminals = argc > 6 ? std::atoi(argv[6]) : 6;
    fs::create_directories(root);
    chmod(root.c_str(), 0700);
    platform::setPlatformRoot(root);
    if (!installed() && !writeRegistry(root, program, data)) {
        std::fprintf(stderr, "cannot write the installation's settings under %s\n", root.c_str());
        return 1;
    }
    if (argc > 7 && !writeServices(argv[7])) {
        std::fprintf(stderr, "cannot write the boot services' settings under %s\n", root.c_str());
        return 1;
    }
    if (!writeSimulatedTerminals(root, terminals)) {
        std::fprintf(stderr, "cannot write the simulated terminals' list under %s\n", root.c_str());
        return 1;
    }
    writeProgram(program, argv[4], argv[5]);
    if (argc > 8 && !installViewer(root, program, argv[8])) {
        std::fprintf(stderr, "cannot install the viewer %s into %sbin\n", argv[8], program.c_str());
        return 1;
    }
    if (!fs::exists(data + "terminals")) writeData(data, terminals);
    std::printf("installation: settings under %s, program %s, data %s\n", root.c_str(), program.c_str(),
                data.c_str());
    return 0;
}
