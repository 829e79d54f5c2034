// Two-letter country codes (upper case): a table of 166 in ascending order.
#pragma once

constexpr int countryCodeCount = 166;
// The index of a code in the table, or -1.
int countryCodeIndex(const char* code);
// The code at an index of the table; null outside it.
const char* countryCodeAt(int index);
