// Version texts "a.b.c" or "a.b.cc" (single digits but the last).
#pragma once

// Characters used (5 or 6) or -1; what follows them is not looked at.
int versionFromText(const char* text, int* major, int* minor, int* build);
void versionToText16(char* out, int major, int minor, int build);
