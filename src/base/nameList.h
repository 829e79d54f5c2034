// A list of up to 100 owned narrow names (template names of a configuration and other name lists).
#pragma once

#include "nvvector.h"
#include "stroka.h"

class nameList : public nvvector<strokaA*, 100> {
  public:
    nameList() = default;
    nameList(const nameList& other) : nvvector() { assign(other); }
    nameList& operator=(const nameList& other) {
        assign(other);
        return *this;
    }
    ~nameList() { clearItems(); }

    // Deep assignment: frees its own names, then copies every name of the other list.
    void assign(const nameList& other);
    // Erases the first name equal to `name` (case significant); false when none matches.
    bool eraseByName(const char* name);
    // Index of the first name equal to `name` (case significant), or -1.
    int find(const char* name) const;
};
