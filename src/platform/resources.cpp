/*
 * Keeps every registered resource in one process-wide table behind a mutex: addResource inserts or
 * replaces by type and name, findResource hands out a pointer into the table, and loadResource
 * returns that entry's bytes. The table is a list so entries keep their address as others are
 * added.
 */
#include "resources.h"

#include <list>
#include <mutex>

namespace platform {

struct resourceEntry {
    resourceId type;
    resourceId name;
    std::string bytes;
};

namespace {

struct table {
    std::mutex m;
    std::list<resourceEntry> entries; // a list: entries never move
    int failLoads = 0;
};

// Allocated once and never deleted, so the table stays valid even while static destructors run.
table& T() {
    static table* t = new table;
    return *t;
}

} // namespace

// Lowers only A to Z, so u"HTML" and u"html" give equal ids while other characters keep their
// case.
resourceId::resourceId(std::u16string_view text) : text_(text) {
    for (auto& c : text_)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
}

void addResource(const resourceId& type, const resourceId& name, std::string_view bytes) {
    std::lock_guard<std::mutex> g(T().m);
    for (auto& e : T().entries)
        if (e.type == type && e.name == name) {
            e.bytes = bytes;
            return;
        }
    T().entries.push_back(resourceEntry{type, name, std::string(bytes)});
}

const resourceEntry* findResource(const resourceId& type, const resourceId& name) {
    std::lock_guard<std::mutex> g(T().m);
    for (auto& e : T().entries)
        if (e.type == type && e.name == name) return &e;
    return nullptr;
}

const uint8_t* loadResource(const resourceEntry* resource, size_t& size) {
    size = 0;
    if (!resource) return nullptr;
    std::lock_guard<std::mutex> g(T().m);
    // Each failed load uses up one of the count set by failResourceLoads, and no size is reported
    // for it.
    if (T().failLoads > 0) {
        --T().failLoads;
        return nullptr;
    }
    size = resource->bytes.size();
    return reinterpret_cast<const uint8_t*>(resource->bytes.data());
}

void failResourceLoads(int count) {
    std::lock_guard<std::mutex> g(T().m);
    T().failLoads = count;
}

void clearResources() {
    std::lock_guard<std::mutex> g(T().m);
    T().entries.clear();
    T().failLoads = 0;
}

} // namespace platform
