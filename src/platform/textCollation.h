// The order in which the administrator's desktop sorts texts, letter case ignored: what a person
// reading a sorted column of Russian and Latin text expects. Spaces, punctuation and symbols come
// first, then digits, then Latin letters, then Greek, then Cyrillic, then every other script. Letters
// are compared first without their accents (ё beside е, é beside e), then by their accents; the
// hyphen and the apostrophe count only when everything else is equal ("co-op" beside "coop").
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Negative when a sorts before b, 0 when they are equal but for letter case, positive after.
// Surrogate pairs are taken as the characters they encode.
int compareTextsNoCase(std::u16string_view a, std::u16string_view b);

// The same order as a key: two texts' keys compare as strings (std::u32string::compare) as the texts
// compare with compareTextsNoCase. Made once a text, it spares a sort weighing each text again at
// every comparison.
std::u32string collationKey(std::u16string_view text);

} // namespace platform
