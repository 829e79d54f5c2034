// A FAT volume of a removable disk worked on without mounting it: its root listed and emptied, the
// loader installed with the master boot record and the active flag of its partition, and a staged
// tree of files copied onto it. Every step runs the outside tools on the disk's node at the volume's
// offset, so an image file serves as well as a device.
#pragma once

#include <string>
#include <vector>

#include "removableDisks.h"

// The names in the volume's root folder ("packages/" for a folder).
bool fatRootNames(const platform::diskVolume& volume, std::vector<std::string>& names);
// Deletes everything in the root folder; false when something could not be deleted or listed.
bool eraseFatVolume(const platform::diskVolume& volume);
// The loader's boot sector and files; for a partition also the master boot record's code and the
// active flag on this partition alone (a logical partition cannot carry it: false).
bool installSyslinux(const platform::diskVolume& volume);
bool writeMasterBootRecord(const platform::diskVolume& volume, const std::string& mbrCodeFile);
// Whether the disk is partitioned with GPT: its master boot record is the protective one, with a
// partition of type 0xEE. The loader's MBR code there would boot the GPT header, not a partition.
bool gptPartitioned(const std::string& diskDevice);
// Copies everything in `folder` (its sub-folders too) into the root folder, replacing files of the
// same names.
bool copyFolderToFatVolume(const std::string& folder, const platform::diskVolume& volume);
