// The program's own resources (pages, pictures and the like built into the program), found by type and
// name as a program finds the resources of its module. A type or a name is a number or a text; texts
// compare ignoring ASCII case. The program registers what it carries at start (addResource); nothing is
// read from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr uint16_t RT_HTML = 23;

class resourceId {
  public:
    resourceId(uint16_t number) : number_(number) {}
    resourceId(std::u16string_view text);
    resourceId(const char16_t* text) : resourceId(std::u16string_view(text)) {}
    bool operator==(const resourceId& other) const = default;

  private:
    uint16_t number_ = 0;
    std::u16string text_; // ASCII lower case; empty for a number
};

struct resourceEntry;

// Adds a resource; adding the same type and name again replaces its bytes (bytes loaded before are
// then gone).
void addResource(const resourceId& type, const resourceId& name, std::string_view bytes);
// The resource, or null when the program has none of that type and name. Valid for the process's life.
const resourceEntry* findResource(const resourceId& type, const resourceId& name);
// Its bytes and their number, or null when they cannot be loaded.
const uint8_t* loadResource(const resourceEntry* resource, size_t& size);

// Test seams: the next `count` loads fail; forget every resource.
void failResourceLoads(int count);
void clearResources();

} // namespace platform
