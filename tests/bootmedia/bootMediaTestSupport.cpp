/*
 * Fixture and helpers for the boot-media wizard tests. SetUp builds a scratch installation in the
 * test directory: registry values pointing the program and data folders there, a linked skin and
 * font, boot files for three versions, simulated disks, a scripted desktop, an administrator
 * service backend, a virtual clock, and a main window whose procedure gives the layout engine each
 * message first. Tests open the wizard and drive it by CSS selector with click and type, each of
 * which then dispatches posted messages so the wizard's reactions happen before the test checks
 * pages, panels or message boxes. TearDown undoes the global settings so the next test starts
 * fresh.
 */
#include "bootMediaTestSupport.h"

#include <filesystem>
#include <openssl/evp.h>

#include "appMessage.h"
#include "formReaders.h"
#include "installPaths.h"
#include "installedVersions.h"
#include "programObjects.h"
#include "registry.h"
#include "terminalRegistry.h"
#include "usbWizard.h"
#include "usbWizardState.h"
#include "utf.h"
#include "window.h"
#include "wizardDiskScan.h"

namespace fs = std::filesystem;

namespace mediatest {

namespace {

// Written to the registry as the stored-secret salt.
const uint8_t testSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void put(const std::string& path, const std::string& bytes) {
    // Parent folders are created first, as the boot file paths are nested several levels deep.
    fs::create_directories(fs::path(path).parent_path());
    fdktest::writeFile(path, bytes);
}

// The main window: a document of its own when a test loads one; a message that closes the wizard
// as the user's close box does.
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Only messages the layout engine leaves unhandled go on to the close message and the default
    // procedure.
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    if (handled) return r;
    if (m == closeWizardMessage) {
        platform::userCloseWindow(usbWizardWindow);
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

// Returns the raw 16-byte digest, not hex; expectedHash feeds it back in and hexes the final
// result.
std::string md5(const std::string& bytes) {
    unsigned char out[16];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), 16);
}

} // namespace

HELEMENT firstMatch(HELEMENT scope, const std::string& css) {
    std::vector<HELEMENT> all = allMatches(scope, css);
    return all.empty() ? nullptr : all.front();
}

std::vector<HELEMENT> allMatches(HELEMENT scope, const std::string& css) {
    std::vector<HELEMENT> out;
    // A null scope, as from a failed rootOf, yields an empty list.
    if (scope)
        HTMLayoutSelectElements(
            scope, css.c_str(),
            [](HELEMENT he, void* list) {
                static_cast<std::vector<HELEMENT>*>(list)->push_back(he);
                // Returning false keeps the selection going, so every match is collected.
                return false;
            },
            &out);
    return out;
}

HELEMENT optionWithText(HELEMENT scope, const std::string& text) {
    for (HELEMENT o : allMatches(scope, "option"))
        if (textOf(o) == text) return o;
    return nullptr;
}

std::string textOf(HELEMENT he) {
    const char* text = nullptr;
    // A null element, an error status and missing text all give an empty string, so callers cannot
    // tell missing text from empty text.
    if (!he || HTMLayoutGetElementInnerText(he, &text) != HLDOM_OK || !text) return "";
    return text;
}

std::string attributeOf(HELEMENT he, const char* name) {
    const char16_t* value = nullptr;
    // Same rules as textOf; the UTF-16 value is converted to UTF-8.
    if (!he || HTMLayoutGetAttributeByName(he, name, &value) != HLDOM_OK || !value) return "";
    return platform::utf16ToUtf8(value);
}

HELEMENT rootOf(HWND hwnd) {
    HELEMENT root = nullptr;
    // If the call fails the root stays null, which the finders turn into no matches.
    HTMLayoutGetRootElement(hwnd, &root);
    return root;
}

// Rebuilds the hash the wizard is expected to store: only the first 16 characters of the password
// count, the digest is md5 of md5(p), the separator byte written to the registry in SetUp, then p,
// and the result is 32 lowercase hex characters.
std::string expectedHash(const std::string& password) {
    std::string p = password.substr(0, 16);
    std::string digest = md5(md5(p) + char(testSeparator) + p);
    std::string hex;
    for (unsigned char c : digest) {
        // High nibble first, so each byte gives two characters.
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    return hex;
}

void bootMediaTest::SetUp() {
    fdktest::LoggedTest::SetUp();
    initialiseProgramObjects();
    rootScope = std::make_unique<platform::platformRootScope>(dir.path() + "platform/");
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetString(key, "Programs", (dir.path() + "prog").c_str());
    platform::regSetString(key, "Data", (dir.path() + "data").c_str());
    platform::regSetDwordValue(key, "PasswordHashSeparator", testSeparator);
    platform::regSetValue(key, "StoredSecretSalt", platform::REG_BINARY, testSalt, 8);
    platform::regSetString(key, "StoredSecretPassphrase", "test-passphrase");
    platform::regCloseKey(key);
    // Clearing the flag makes load read the registry values just written instead of folders cached
    // by an earlier test.
    installFolders.loaded = false;
    ASSERT_TRUE(installFolders.load());
    setLogsFolder(dir.path().c_str());

    // The skin and the icon font the pages load.
    fs::create_directories(prog("bin"));
    fs::create_directories(prog("docs/fonts"));
    // Linked rather than copied, so the pages load the real skin from the build.
    fs::create_directory_symlink(FDK_SKIN_DIR, prog("bin/skin"));
    fs::create_symlink(std::string(FDK_FONT_DIR) + "DejaVuSans.ttf", prog("docs/fonts/fontello.ttf"));
    // Boot files: 7.1.10 for PCs (with UEFI) and Raspberry Pi, 7.3.2 for PCs without UEFI, 7.0.9 with
    // Raspberry Pi files only.
    put(prog("bin/isolinux49.bin"), std::string(2048, '\x17'));
    put(prog("bin/bootia32.efi"), "ia32 loader");
    put(version("norvex.pxe"), "pxe");
    put(version("packages/kernel"), "kernel 7.1.10");
    put(version("packages/memtest"), "memtest 7.1.10");
    put(version("packages/initrd.img"), std::string(5000, 'i'));
    // A file in a subfolder of packages; its contents name the case it covers.
    put(version("packages/sub/ignored"), "folders are not copied");
    put(version("bootx64.efi"), "x64 loader");
    put(version("pi2/localboot/config.txt"), "arm_64bit=1\ndisable_overscan=1");
    put(version("pi2/localboot/cmdline.txt"), "console=serial0,115200 console=tty1 root=/dev/ram0 rootwait "
                                              "quiet nvboot=sd1 extra=long\nsecond line\n");
    put(version("pi2/localboot/start.elf"), "firmware");
    put(version("pi2/localboot/overlays/vc4.dtbo"), "overlay");
    put(prog("tftpdroot/7.3.2/norvex.pxe"), "pxe");
    put(prog("tftpdroot/7.3.2/packages/kernel"), "kernel 7.3.2");
    put(prog("tftpdroot/7.3.2/packages/memtest"), "memtest 7.3.2");
    put(prog("tftpdroot/7.0.9/pi2/localboot/config.txt"), "old\n");
    for (const char* folder : {"everyone", "terminals", "templates", "connections", "keys", "graphic"})
        fs::create_directories(data(folder));
    // The version list is rebuilt from the boot files just written.
    resetVersions();
    loadVersions();

    disks = std::make_unique<fdktest::diskFixture>(dir.path() + "disks/");
    // The wizard sees the fixture's disk roots through the tools it is handed.
    tools.disks = disks->roots();
    setBootMediaTools(&tools);
    // Clears any USB disk list left by an earlier test.
    resetUSBDiskList();
    desktop = std::make_unique<platform::scriptedDesktop>();
    services.administrator = true;
    platform::setServiceBackend(&services);
    clock = std::make_unique<platform::VirtualClockScope>();

    platform::resetWindowing();
    // The class must be registered before createWindow can name it.
    platform::registerClass(platform::windowClass{u"FleetdeskTestMain", 0, plainProc, 0, 0});
    mainWindow = platform::createWindow(0, u"FleetdeskTestMain", u"Norvex", platform::WS_OVERLAPPEDWINDOW,
                                        100, 50, 1200, 900, nullptr, nullptr);
    platform::showWindow(mainWindow, platform::SW_SHOWNORMAL);
    // Also stored in mainWindowHandle, which TearDown clears.
    mainWindowHandle = mainWindow;
}

void bootMediaTest::TearDown() {
    // A test may already have closed the wizard, so the handle is checked before it is destroyed.
    if (usbWizardWindow && platform::isWindow(usbWizardWindow)) platform::destroyWindow(usbWizardWindow);
    usbWizardWindow = nullptr;
    mainWindowHandle = nullptr;
    platform::resetWindowing();
    // Globals set in SetUp are cleared here so no test sees another's clock, backends, registry of
    // terminals or versions.
    clock.reset();
    platform::setServiceBackend(nullptr);
    desktop.reset();
    setBootMediaTools(nullptr);
    clearTerminalRegistry();
    resetVersions();
    installFolders.loaded = false;
    rootScope.reset();
    fdktest::LoggedTest::TearDown();
}

std::string bootMediaTest::addPartitionedStick() {
    // 2048 + 129024 = 131072 sectors of 512 bytes, so the partition runs to the end of the 64 MiB
    // disk.
    std::string image = disks->device("sdz");
    EXPECT_TRUE(fdktest::makePartitionedFatImage(image, 64, "STICK"));
    disks->addDisk("sdz", true, 64 << 20, "8:240");
    disks->addPartition("sdz", "sdz1", 1, 2048, 129024, "8:241");
    return image;
}

std::string bootMediaTest::addGptStick() {
    // The empty file is grown to 64 MiB before sfdisk writes the table.
    std::string image = disks->device("sds");
    fdktest::writeFile(image, "");
    std::filesystem::resize_file(image, 64 << 20);
    // A basic-data partition that ends before the table's backup copy at the end of the disk.
    EXPECT_TRUE(fdktest::runShell("printf 'label: gpt\\nstart=2048, size=126976, "
                                  "type=EBD0A0A2-B9E5-4433-87C0-68B6B9C4A7C7\\n' | sfdisk -q '" +
                                  image + "'"));
    // The offset is in sectors and the size in 1 KiB blocks: 63488 KiB is the partition's 126976
    // sectors, ending 2048 sectors before the end of the disk.
    EXPECT_TRUE(fdktest::runTool("mkfs.vfat", {"-F", "32", "--offset", "2048", "-n", "GPT", image, "63488"}));
    disks->addDisk("sds", true, 64 << 20, "8:32");
    disks->addPartition("sds", "sds1", 1, 2048, 126976, "8:33");
    return image;
}

std::string bootMediaTest::addWholeDiskStick() {
    std::string image = disks->device("sdy");
    // The filesystem fills the disk with no partition table, so no partition is added to the
    // fixture.
    EXPECT_TRUE(fdktest::makeFatImage(image, 40, true, "WHOLE"));
    disks->addDisk("sdy", true, 40 << 20, "8:224");
    return image;
}

std::string bootMediaTest::addSdCard() {
    std::string image = disks->device("mmcblk0");
    EXPECT_TRUE(fdktest::makePartitionedFatImage(image, 48, "BOOT"));
    disks->addDisk("mmcblk0", false, 48 << 20, "179:0");
    // 2048 + 96256 = 98304 sectors, the whole 48 MiB card.
    disks->addPartition("mmcblk0", "mmcblk0p1", 1, 2048, 96256, "179:1");
    return image;
}

HWND bootMediaTest::openWizard(bool raspberryPi) {
    HWND w = USBwizard_open(raspberryPi);
    // What the modal loop does before it pumps: the wizard shown, the main window off.
    platform::showWindow(w, platform::SW_SHOWNORMAL);
    platform::enableWindow(mainWindow, false);
    // Dispatches what opening posted, so the first page is in place when the test starts checking.
    runPosted();
    return w;
}

HELEMENT bootMediaTest::find(const std::string& css) {
    return firstMatch(rootOf(usbWizardWindow), css);
}

bool bootMediaTest::click(const std::string& css) {
    HELEMENT he = find(css);
    // A missing element is not clicked, but posted messages are dispatched either way.
    bool done = he && engine::click(he);
    runPosted();
    return done;
}

bool bootMediaTest::type(const std::string& css, const std::string& text) {
    HELEMENT he = find(css);
    bool done = he && engine::replaceText(he, text);
    runPosted();
    return done;
}

int bootMediaTest::shownPage() {
    return wizardShownPage();
}

std::string bootMediaTest::expandedPanel() {
    // The current tab in the strip carries the name of its panel in its panel attribute.
    return attributeOf(find("div#tabs > div.strip > div:current"), "panel");
}

void bootMediaTest::tick() {
    (*clock)->advance(1000);
    runPosted();
}

void bootMediaTest::runPosted() {
    platform::msg m;
    // The cap of 1000 stops a handler that keeps posting from hanging the test.
    for (int i = 0; i < 1000 && platform::peekMessage(m); ++i) {
        platform::translateMessage(m);
        platform::dispatchMessage(m);
    }
}

std::vector<std::string> bootMediaTest::boxes() {
    std::vector<std::string> out;
    auto all = desktop->boxes();
    // Only boxes shown since the last call are returned, each as "caption|text", because boxesSeen
    // is moved to the end afterwards.
    for (size_t i = boxesSeen; i < all.size(); ++i)
        out.push_back(platform::utf16ToUtf8(all[i].caption) + "|" + platform::utf16ToUtf8(all[i].text));
    boxesSeen = all.size();
    return out;
}

} // namespace mediatest
