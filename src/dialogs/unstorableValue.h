// A value that configuration text cannot hold is refused where it is typed, with a message that names
// what cannot be stored, so that a later save never fails for a reason the user cannot see.
#pragma once

#include <string>

struct unstorableValue {
    bool storable = true;
    bool onlyTrailingBlank = false; // goes away when more is typed
    std::u16string message;         // names the character
};

unstorableValue checkStorableValue(const char* key, const std::u16string& value);
