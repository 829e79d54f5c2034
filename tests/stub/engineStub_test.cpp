// HTMLayout.dll is read back with the cross objdump: nothing on this system can load a Windows DLL,
// so the headers, the export table and the bytes of the two bodies are what shows it works.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The export names and their ordinals (1 to 30, in this order).
const std::vector<std::string> kExports = {
    "HTMLayoutControlGetValue",
    "HTMLayoutControlSetValue",
    "HTMLayoutDeleteElement",
    "HTMLayoutGetAttributeByName",
    "HTMLayoutGetChildrenCount",
    "HTMLayoutGetElementHtmlCB",
    "HTMLayoutGetElementIndex",
    "HTMLayoutGetElementInnerText",
    "HTMLayoutGetElementInnerTextCB",
    "HTMLayoutGetElementState",
    "HTMLayoutGetNthChild",
    "HTMLayoutGetParentElement",
    "HTMLayoutIsElementEnabled",
    "HTMLayoutSelectElements",
    "HTMLayoutSelectElementsW",
    "HTMLayoutSelectParent",
    "HTMLayoutSetAttributeByName",
    "HTMLayoutSetElementHtml",
    "HTMLayoutSetElementInnerText16",
    "HTMLayoutSetElementState",
    "HTMLayoutSetStyleAttribute",
    "HTMLayoutUpdateElement",
    "HTMLayout_UnuseElement",
    "HTMLayout_UseElement",
    "ValueClear",
    "ValueCopy",
    "ValueInit",
    "ValueStringData",
    "ValueStringDataSet",
    "ValueToString",
};

// Runs the cross objdump with `option` on the DLL, both paths single-quoted for the shell, and
// returns all it printed, or an empty string when the pipe cannot be opened. A nonzero exit status
// fails the current test without stopping it, and the output read so far is still returned.
std::string objdump(const std::string& option) {
    const std::string command = std::string("'") + FDK_OBJDUMP + "' " + option + " '" + FDK_STUB_DLL + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buf[4096];
    size_t n;
    // Reads in chunks until fread returns 0, at end of output or on error, so output of any length
    // is collected.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// Splits on newlines; a last line without a newline is kept, and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The first capture of the first line matching `pattern`, or "" when no line does.
std::string field(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::smatch m;
    for (const auto& line : lines(text))
        if (std::regex_match(line, m, re)) return m[1];
    return {};
}

// An empty capture, which is what field returns when no line matched, gives 0 instead of making
// stoul throw; "1000" gives 4096. Text that is not hex still throws.
unsigned long hex(const std::string& s) {
    return s.empty() ? 0 : std::stoul(s, nullptr, 16);
}

// The export directory as objdump -p prints it: the module name, the ordinal base, one address
// entry per address-table line in printed order, and the name table with each ordinal already
// shifted by the base.
struct ExportTable {
    std::string module;
    unsigned long base = 0;
    std::vector<std::pair<unsigned long, unsigned long>> addresses; // ordinal, RVA
    std::vector<std::pair<unsigned long, std::string>> names;       // ordinal, name
};

ExportTable readExports(const std::string& headers) {
    ExportTable t;
    t.module = field(headers, R"(Name\s+[0-9a-f]+ (.*))");
    // The "0" prefix keeps stoul from throwing when no Ordinal Base line matches, which gives base
    // 0; "1" becomes "01", that is 1.
    t.base = std::stoul("0" + field(headers, R"(Ordinal Base\s+(\d+))"));
    const std::regex address(R"(\t\[\s*\d+\] \+base\[\s*(\d+)\] ([0-9a-f]+) Export RVA)");
    const std::regex anyAddress(R"(\t\[\s*\d+\] \+base\[.*)");
    const std::regex name(R"(\t\[\s*(\d+)\] (\S+))");
    bool inNames = false;
    std::smatch m;
    // The order of the tests per line matters. The name-table header turns name parsing on and the
    // next empty line turns it off, so the name pattern only applies inside that table. Address
    // lines are tried first, and one that the RVA pattern does not fit is still counted with
    // ordinal 0, so the size check in the tests sees it.
    for (const auto& line : lines(headers)) {
        if (line == "[Ordinal/Name Pointer] Table")
            inNames = true;
        else if (line.empty())
            inNames = false;
        else if (std::regex_match(line, m, address))
            t.addresses.emplace_back(std::stoul(m[1]), hex(m[2]));
        else if (std::regex_match(line, anyAddress))
            t.addresses.emplace_back(0, 0); // a forwarder
        else if (inNames && std::regex_match(line, m, name))
            t.names.emplace_back(std::stoul(m[1]) + t.base, m[2]);
    }
    return t;
}

// The bytes at `rva`, found through the section headers.
std::string bytesAt(unsigned long rva, size_t count) {
    // Section VMAs from objdump -h are absolute addresses, so ImageBase is subtracted to put them
    // on the same scale as the RVA.
    const unsigned long imageBase = hex(field(objdump("-p"), R"(ImageBase\s+([0-9a-f]+))"));
    // Captures a section line's name, size, VMA and file offset, skipping the LMA column between
    // the last two.
    const std::regex section(R"(\s*\d+ (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+.*)");
    const std::string file = fdktest::readFile(FDK_STUB_DLL);
    std::smatch m;
    for (const auto& line : lines(objdump("-h"))) {
        if (!std::regex_match(line, m, section)) continue;
        const unsigned long size = hex(m[2]), start = hex(m[3]) - imageBase, offset = hex(m[4]);
        // A section is chosen only when the whole range from rva to rva+count lies inside its size
        // and inside the file. With start 0x1000, size 0x20, rva 0x1000 and count 8, bytes 0 to 7
        // are read from the section's file offset. The section name is prefixed, so the tests also
        // check which section holds the bytes, and no match gives "".
        if (rva >= start && rva + count <= start + size && offset + (rva - start) + count <= file.size())
            return m[1].str() + ":" + file.substr(offset + (rva - start), count);
    }
    return {};
}

// Checks the format name, the architecture, the PE32 optional-header magic and the DLL
// characteristic, each read from objdump's text.
TEST(EngineStub, IsA32BitX86WindowsDll) {
    const std::string headers = objdump("-p");
    EXPECT_NE(headers.find("file format pei-i386"), std::string::npos);
    EXPECT_EQ(field(objdump("-f"), R"(architecture: (\S+), .*)"), "i386");
    EXPECT_EQ(field(headers, R"(Magic\s+(\S+)\s+\(PE32\))"), "010b");
    EXPECT_EQ(field(headers, R"(\t(DLL))"), "DLL");
}

TEST(EngineStub, ExportsEachNameByItsOrdinalAndNothingElse) {
    const ExportTable t = readExports(objdump("-p"));
    EXPECT_EQ(t.module, "HTMLayout.dll");
    // With base 1, name-table index i becomes ordinal i+1, matching the order of kExports.
    EXPECT_EQ(t.base, 1u);
    std::vector<std::pair<unsigned long, std::string>> expected;
    for (size_t i = 0; i < kExports.size(); ++i)
        expected.emplace_back(i + 1, kExports[i]);
    EXPECT_EQ(t.names, expected);
    // ASSERT stops the test here, so the loop below never indexes past a shorter table; every
    // address entry, forwarders included, must carry its expected ordinal.
    ASSERT_EQ(t.addresses.size(), kExports.size());
    for (size_t i = 0; i < t.addresses.size(); ++i)
        EXPECT_EQ(t.addresses[i].first, i + 1);
}

TEST(EngineStub, EveryExportIsTheOneBodyThatReturnsAtOnce) {
    const ExportTable t = readExports(objdump("-p"));
    ASSERT_FALSE(t.addresses.empty());
    // The first export's RVA is the reference that each other export must equal.
    const unsigned long body = t.addresses.front().second;
    for (const auto& [ordinal, rva] : t.addresses)
        EXPECT_EQ(rva, body) << "ordinal " << ordinal;
    // A lone `ret` in the code section: the body touches neither its arguments nor anything else.
    EXPECT_EQ(bytesAt(body, 1), std::string(".text:\xC3", 7));
}

TEST(EngineStub, EntryReportsSuccessAndImportsNothing) {
    const std::string headers = objdump("-p");
    // mov eax, 1; ret 12: TRUE for every reason, popping the entry's three arguments.
    const unsigned long entry = hex(field(headers, R"(AddressOfEntryPoint\s+([0-9a-f]+))"));
    // The expected length 14 is the 6 characters of ".text:" plus 8 bytes, and giving it
    // explicitly keeps the zero bytes inside the string.
    EXPECT_EQ(bytesAt(entry, 8), std::string(".text:\xB8\x01\x00\x00\x00\xC2\x0C\x00", 14));
    // No "DLL Name:" line means the import table names no DLL.
    EXPECT_EQ(headers.find("DLL Name:"), std::string::npos);
    // Data directory entry 2 is the resource directory; an address and size of zero mean the DLL
    // carries no resources.
    EXPECT_EQ(field(headers, R"(Entry 2 ([0-9a-f]+ [0-9a-f]+) Resource Directory.*)"), "00000000 00000000");
}

} // namespace
