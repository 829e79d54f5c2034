// A boot medium assembled in a local folder: its folders, files written from scratch or appended, and
// files copied in from the installation. Paths are native (UTF-8, '/'); every failure is reported.
#pragma once

#include <string>

// A folder; with `mustBeNew` one that exists already is a failure.
bool makeMediumFolder(const std::string& path, bool mustBeNew);
// Created or truncated, the bytes as they are.
bool writeMediumFile(const std::string& path, const std::string& bytes);
// Created when missing.
bool appendMediumFile(const std::string& path, const std::string& bytes);
// The whole file; false when it cannot be read.
bool readMediumFile(const std::string& path, std::string& bytes);
// A copy that fails when the target exists.
bool copyMediumFile(const std::string& from, const std::string& to);
// The files of `from` into the folder `to`, replacing files of the same name; with `recursive` the
// sub-folders too (made where missing), else files only.
bool copyFolderFiles(const std::string& from, const std::string& to, bool recursive);
bool mediumPathExists(const std::string& path);
