// A mailslot's or pipe's name that the folder of its socket leaves no room for, told to the person: which
// folder is too long, by how much, and the limit of a local socket's path. The installation folder
// (the platform root, whose run/ holds the sockets) where one is set, else the run-time folder.
#pragma once

#include <cstddef>
#include <string>

// For the program log: the folder, the name, and the limit.
std::string nameTooLongReason(const char* name, size_t excess);
// "Невозможно запустить конфигуратор." and, for a name `excess` bytes too long, the folder and the limit.
std::u16string cannotStartText(size_t excess);
