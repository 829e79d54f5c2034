/*
 * Deep copy, lookup and erase by name for nameList, whose slots own heap-allocated strokaA names.
 */
#include "nameList.h"

#include <cstring>

void nameList::assign(const nameList& other) {
    if (&other == this) return;
    // Frees its own names up to the first empty slot, then clears every slot before copying.
    for (uint32_t i = 0; i < capacity && items[i]; ++i)
        delete items[i];
    count = other.count;
    for (uint32_t i = 0; i < capacity; ++i)
        items[i] = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        items[i] = new strokaA();
        // A failed copy leaves an empty name; the list goes on with the next.
        items[i]->assign(other.items[i]->text, other.items[i]->length);
    }
}

int nameList::find(const char* name) const {
    if (!name) return -1;
    size_t n = strlen(name);
    // Lengths are compared first, so "ab" never matches "abc".
    for (uint32_t i = 0; i < count; ++i)
        if (items[i]->length == n && memcmp(items[i]->text, name, n) == 0) return int(i);
    return -1;
}

bool nameList::eraseByName(const char* name) {
    if (count == 0) return false;
    int i = find(name);
    return i >= 0 && erase(uint32_t(i));
}
