// What both copies of a take-over share: the mailslots' names, the words the running copy answers with,
// the reply id of an asking copy and how a request is read, and the group of their threads.
#pragma once

#include <cstdint>
#include <string>

#include "workerThreads.h"

inline constexpr char instanceMailslotName[] = "\\\\.\\mailslot\\FDKInstance";
// An asking copy's reply mailslot: this prefix and its reply id, of replyIdLength characters.
inline constexpr char replyMailslotPrefix[] = "\\\\.\\mailslot\\FDK_";
inline constexpr int replyIdLength = 11;

// The running copy's word that it gives way: the asking copy gets the installation. The word carries
// the installation with it, as two descriptors: the one that holds the instance mailslot's name, and
// the reading end of a pipe whose writing end the running copy closes once it has let everything go
// that a starting copy takes. A word of the build before carries nothing, and that copy takes the
// mailslot once it is freed.
inline constexpr char givesWayWord[] = "yield";
// The running copy's word that it keeps the installation. An asking copy takes any word but
// givesWayWord for a refusal.
inline constexpr char refusesWord[] = "kill";
enum handOverDescriptor { heldName, handOverDone, handOverDescriptors };

// What a request names: the reply id of an asking copy (of this build, or of the build before, which is
// served as this build's), one of an older build (refused at once: it would take the word that the
// console gives way for a refusal too), or nothing of ours.
enum class requestKind { replyId, olderBuild, none };
requestKind kindOf(const char* text, int n);

// Writes the bytes, and copies of `descriptorCount` descriptors, to an existing mailslot, without waiting
// for room; failures are logged.
bool writeMailslot(const char* name, const void* bytes, uint32_t count, const int* descriptors = nullptr,
                   int descriptorCount = 0);
// The word, with those descriptors, to the reply mailslot of the copy whose request is `id`.
bool answerRequest(const std::string& id, const char* word, const int* descriptors = nullptr,
                   int descriptorCount = 0);

// A reply id of this copy's own: replyIdLength characters of [0-9a-z] drawn evenly from the system's
// random source (an id drawn from the time stayed the same for seconds, and a copy started after one
// that asked and went was answered in its place). Mailslot names are compared in lower case, so that
// upper case would add nothing; 11 characters keep the reply mailslot's socket path as long as the log
// pipe's, so that a take-over works in any installation folder the console runs in. Empty when the
// source fails (logged).
std::string instance_makeReplyId();

// The readers of both copies and the running copy's question threads, so that the program can end
// them. A reader waits on its mailslot beside the group's stop and the program's end, which wake it
// whatever became of the mailslot's name; a mailslot is closed only once its reader has gone.
platform::workerThreads& takeOverThreads();
