/*
 * Reads and writes version texts made of a digit, a dot, a digit, a dot and one or two digits.
 */
#include "versionText.h"

#include <cstdio>

#include "boundedText.h"
#include "textNumbers.h"

int versionFromText(const char* text, int* major, int* minor, int* build) {
    if (!text) return -1;
    for (int i = 0; i < 5; ++i) {
        bool wantDigit = i % 2 == 0;
        // Positions 0, 2 and 4 must be digits and positions 1 and 3 dots. "6.2.80" gives 6, 2 and
        // 80 and returns 6, while "6.2.8x" gives build 8 and returns 5.
        if (wantDigit ? digitValue(text[i]) < 0 : text[i] != '.') return -1;
    }
    int last = digitValue(text[4]);
    int used = 5;
    if (digitValue(text[5]) >= 0) {
        last = last * 10 + digitValue(text[5]);
        used = 6;
    }
    if (major) *major = digitValue(text[0]);
    if (minor) *minor = digitValue(text[2]);
    if (build) *build = last;
    return used;
}

void versionToText16(char* out, int major, int minor, int build) {
    if (!out) return;
    char text[40];
    snprintf(text, sizeof text, "%d.%d.%d", major, minor, build);
    strCopyN(out, text, 16);
}
