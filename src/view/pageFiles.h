// The page's own files (HTML, style sheet, script), built into the program from src/view/page.
#pragma once

#include <cstddef>
#include <string_view>

namespace view {

struct pageFile {
    const char* name;
    const char* type;
    const unsigned char* data;
    size_t size;
};

// Null for a name that is not one of them.
const pageFile* findPageFile(std::string_view name);

} // namespace view
