/*
 * Builds a fake tree of block-device sysfs entries, device nodes, a mount table and a swap list
 * under one folder, and makes and reads FAT disk images with system tools. The constructor lays
 * out the empty tree, the add, mount and swap methods write files into it, and roots() hands the
 * paths to the code under test. The free helpers run system programs through run(), which searches
 * the standard system folders and sets MTOOLS_SKIP_CHECK. The mtools readers address a volume
 * inside an image by its byte offset.
 */
#include "diskFixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>

#include "childProcess.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace fdktest {

namespace {

// Creates any missing parent folders first, then writes the text with a trailing newline.
void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, text + "\n");
}

// Opens in append mode, so each call adds one line after what earlier calls wrote.
void append(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

// Uses the image@@offset form to name a volume at a byte offset, so ("a.img", 1048576) gives
// "a.img@@1048576"; offset 0 names the image alone.
std::string mtoolsImage(const std::string& image, uint64_t offset) {
    return offset ? image + "@@" + std::to_string(offset) : image;
}

platform::childResult run(const std::string& name, const std::vector<std::string>& args) {
    platform::childSpec spec;
    spec.program = platform::findProgram(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    spec.args = args;
    spec.environment = platform::toolEnvironment({"MTOOLS_SKIP_CHECK=1"});
    return platform::runChild(spec, 60000);
}

} // namespace

diskFixture::diskFixture(const std::string& folder) : folder_(folder) {
    // Adds a trailing slash so later paths can be built by plain concatenation; "/tmp/x" becomes
    // "/tmp/x/".
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    fs::create_directories(folder_ + "sys/block");
    fs::create_directories(folder_ + "dev");
    // Both files exist from the start, the mount table empty and the swap list holding only its
    // header line, so mount and addSwap can simply append.
    writeFile(folder_ + "mountinfo", "");
    writeFile(folder_ + "swaps", "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n");
}

platform::diskScanRoots diskFixture::roots() const {
    platform::diskScanRoots r;
    r.sysBlock = folder_ + "sys/block/";
    r.dev = folder_ + "dev/";
    r.mountInfo = folder_ + "mountinfo";
    r.swaps = folder_ + "swaps";
    return r;
}

void diskFixture::addDisk(const std::string& name, bool removable, uint64_t bytes,
                          const std::string& devNumber) {
    std::string d = folder_ + "sys/block/" + name + "/";
    put(d + "removable", removable ? "1" : "0");
    // Writes the size in 512-byte sectors, so 1073741824 bytes gives 2097152.
    put(d + "size", std::to_string(bytes / 512));
    put(d + "dev", devNumber);
    fs::create_directories(d + "holders");
    // With zero bytes no image file is made, so the disk has sysfs entries but no node in dev/. An
    // image that already exists is kept as it is, so calling addDisk again does not wipe what was
    // written into it.
    if (bytes) {
        std::string image = device(name);
        if (!fs::exists(image)) {
            writeFile(image, "");
            // Resizing the empty file gives a sparse file of the full size.
            fs::resize_file(image, bytes);
        }
    }
}

void diskFixture::addPartition(const std::string& disk, const std::string& name, uint32_t number,
                               uint64_t startSector, uint64_t sectors, const std::string& devNumber) {
    // The partition's folder sits inside its disk's folder, and start and size are written in
    // sectors as given.
    std::string d = folder_ + "sys/block/" + disk + "/" + name + "/";
    put(d + "partition", std::to_string(number));
    put(d + "start", std::to_string(startSector));
    put(d + "size", std::to_string(sectors));
    put(d + "dev", devNumber);
}

void diskFixture::addMapped(const std::string& name, const std::string& devNumber,
                            const std::vector<std::string>& slaves) {
    std::string d = folder_ + "sys/block/" + name + "/";
    put(d + "removable", "0");
    put(d + "size", "1000");
    put(d + "dev", devNumber);
    // Each slave appears as a folder under slaves/ holding a dev file that reads 0:0.
    for (const std::string& s : slaves)
        put(d + "slaves/" + s + "/dev", "0:0");
}

void diskFixture::mount(const std::string& devNumber, const std::string& mountPoint,
                        const std::string& source) {
    // The counter gives each mountinfo line its own mount ID, 21 for the first and 22 for the
    // second; vfat is the filesystem type and `source` the mount source.
    ++mounts_;
    append(folder_ + "mountinfo", std::to_string(20 + mounts_) + " 1 " + devNumber + " / " + mountPoint +
                                      " rw,relatime shared:1 - vfat " + source + " rw");
}

void diskFixture::addSwap(const std::string& devicePath) {
    // Each line is tab-separated like the header, with type partition and fixed size, used and
    // priority fields.
    append(folder_ + "swaps", devicePath + "\t\t\t\tpartition\t1048572\t\t0\t\t-2");
}

bool runTool(const std::string& name, const std::vector<std::string>& args) {
    platform::childResult r = run(name, args);
    // On failure the test records a non-fatal failure with the full command line, exit code and
    // output, and the caller still gets false.
    if (!r.succeeded()) {
        std::string line = name;
        for (auto& a : args)
            line += " " + a;
        ADD_FAILURE() << line << " -> " << r.exitCode << ": " << r.output;
    }
    return r.succeeded();
}

std::string toolOutput(const std::string& name, const std::vector<std::string>& args) {
    // The exit status is ignored; only the output is returned.
    return run(name, args).output;
}

bool runShell(const std::string& line) {
    return runTool("sh", {"-c", line});
}

bool makePartitionedFatImage(const std::string& path, uint32_t mib, const std::string& label) {
    writeFile(path, "");
    // Converts MiB to bytes by shifting left 20, so 64 gives 67108864.
    fs::resize_file(path, uint64_t(mib) << 20);
    // sfdisk reads its script from standard input, which is why a shell line is used. The
    // partition starts at sector 2048 and mkfs.vfat formats at that same sector, byte 1048576. The
    // && skips formatting when partitioning failed.
    return runShell("printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q '" + path + "'") &&
           runTool("mkfs.vfat", {"-F", "32", "--offset", "2048", "-n", label, path});
}

bool makeFatImage(const std::string& path, uint32_t mib, bool fat32, const std::string& label) {
    writeFile(path, "");
    fs::resize_file(path, uint64_t(mib) << 20);
    return runTool("mkfs.vfat", {"-F", fat32 ? "32" : "16", "-n", label, path});
}

std::string fileBytes(const std::string& path, uint64_t offset, size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string out(n, '\0');
    in.read(out.data(), std::streamsize(n));
    // Shortened to what was actually read, so a read at the end of the file, or past it, returns
    // fewer than n bytes.
    out.resize(size_t(in.gcount()));
    return out;
}

std::string fileDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> chunk(1 << 20);
    // Also covers the last partial chunk: read fails at end of file but gcount is still above 0,
    // and on the next pass gcount is 0 and the loop stops.
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
        EVP_DigestUpdate(context, chunk.data(), size_t(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    // Returns the raw digest bytes, 32 for SHA-256, not hex text.
    return std::string(reinterpret_cast<char*>(digest), size);
}

std::vector<std::string> fatListing(const std::string& image, uint64_t offset) {
    // Keeps only output lines that begin with "::/", with that prefix removed, and sorts them so
    // comparisons do not depend on directory order.
    platform::childResult r = run("mdir", {"-/", "-b", "-a", "-i", mtoolsImage(image, offset), "::/"});
    std::vector<std::string> names;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("::/", 0) == 0) names.push_back(line.substr(3));
    std::sort(names.begin(), names.end());
    return names;
}

std::string fatFile(const std::string& image, uint64_t offset, const std::string& path) {
    platform::childResult r = run("mtype", {"-i", mtoolsImage(image, offset), "::/" + path});
    // A failed mtype gives "<missing>", so a missing file differs from an empty one.
    return r.succeeded() ? r.output : "<missing>";
}

} // namespace fdktest
