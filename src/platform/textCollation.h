// The order in which the administrator's desktop sorts texts, letter case ignored: what a person
// reading a sorted column of Russian and Latin text expects. Spaces, punctuation and symbols come
// first, then digits, then Latin letters, then Greek, then Cyrillic, then every other script. Letters
// are compared first without their accents (ё beside е, é beside e), then by their accents; the
// hyphen and the apostrophe count only when everything else is equal ("co-op" beside "coop").
#pragma once

#include <string_view>

namespace platform {

// Negative when a sorts before b, 0 when they are equal but for letter case, positive after.
// Surrogate pairs are taken as the characters they encode.
int compareTextsNoCase(std::u16string_view a, std::u16string_view b);

} // namespace platform
