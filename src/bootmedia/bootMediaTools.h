// Where the boot media come from and go to: the removable-disk tree, and the outside tools that make a
// FAT volume bootable, copy files onto it without mounting it, and build ISO images. Tests point them
// at a fixture tree and stand-in tools.
#pragma once

#include <string>
#include <vector>

#include "childProcess.h"
#include "removableDisks.h"

struct bootMediaTools {
    platform::diskScanRoots disks;
    std::string syslinux = "/usr/bin/syslinux";        // installs the loader on an unmounted FAT volume
    std::string mbrCode = "/usr/lib/SYSLINUX/mbr.bin"; // the master boot record's code, at most 440 bytes
    std::string mtoolsFolder = "/usr/bin/";            // mdir, mdel, mdeltree, mcopy
    std::string isoBuilder = "/usr/bin/genisoimage";
    int timeoutMs = 30 * 60 * 1000; // a hung tool must not hold the console for ever
};

// The tools in use; setBootMediaTools(null) goes back to the system's. The caller keeps `t` alive.
const bootMediaTools& activeBootMediaTools();
void setBootMediaTools(const bootMediaTools* t);

// Runs an outside tool with the tools' environment; the output is logged when it fails.
platform::childResult runMediaTool(const std::string& program, const std::vector<std::string>& args);
