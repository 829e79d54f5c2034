// Text from files and peers goes into a page as text, never as markup: the characters that could end
// a text or a quoted attribute value are written as entities.
#pragma once

// The entity that stands for `c` in a page, or null when `c` stands for itself.
constexpr const char* pageEntity(char32_t c) {
    switch (c) {
    case U'&':
        return "&amp;";
    case U'<':
        return "&lt;";
    case U'>':
        return "&gt;";
    case U'"':
        return "&quot;";
    case U'\'':
        return "&#39;";
    default:
        return nullptr;
    }
}
