/*
 * Maps two-letter country codes to their positions in a fixed table and back. The index that
 * countryCodeIndex gives is the one that countryCodeAt accepts.
 */
#include "countryCodes.h"

namespace {

const char countryCodes[countryCodeCount][3] = {
    "AE", "AF", "AI", "AL", "AM", "AN", "AR", "AS", "AT", "AU", "AW", "AZ", "BA", "BB", "BD", "BE", "BF",
    "BG", "BH", "BL", "BM", "BN", "BO", "BR", "BS", "BT", "BY", "BZ", "CA", "CF", "CH", "CI", "CL", "CN",
    "CO", "CR", "CU", "CX", "CY", "CZ", "DE", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "ES", "ET", "FI",
    "FM", "FR", "GB", "GD", "GE", "GF", "GH", "GL", "GP", "GR", "GT", "GU", "HK", "HN", "HR", "HT", "HU",
    "ID", "IE", "IL", "IR", "IS", "IT", "JM", "JO", "JP", "KE", "KH", "KN", "KP", "KR", "KW", "KY", "KZ",
    "LB", "LC", "LI", "LK", "LS", "LT", "LU", "LV", "MA", "MC", "MD", "ME", "MF", "MH", "MK", "MN", "MO",
    "MP", "MQ", "MR", "MT", "MU", "MV", "MW", "MX", "MY", "NG", "NI", "NL", "NO", "NP", "NZ", "OM", "PA",
    "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PR", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW",
    "SA", "SE", "SG", "SI", "SK", "SN", "SR", "SV", "TC", "TD", "TG", "TH", "TN", "TR", "TT", "TW", "UA",
    "UG", "US", "UY", "UZ", "VC", "VE", "VI", "VN", "VU", "WF", "WS", "YT", "ZA",
};

} // namespace

int countryCodeIndex(const char* code) {
    // A null, empty or one-letter text gives -1. Only the first two characters are compared, so
    // "USA" finds "US".
    if (!code || !code[0] || !code[1]) return -1;
    // This is a linear scan over all 166 entries, so the table's ascending order is not relied on
    // here.
    for (int i = 0; i < countryCodeCount; ++i)
        if (countryCodes[i][0] == code[0] && countryCodes[i][1] == code[1]) return i;
    return -1;
}

const char* countryCodeAt(int index) {
    // Any index outside 0 to 165, a negative one included, gives null.
    return index >= 0 && index < countryCodeCount ? countryCodes[index] : nullptr;
}
