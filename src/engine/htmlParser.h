// The page parser of the engine's dialect (not HTML5): elements stay where they are written (no implied
// html, head, body or tbody), "/>" closes any element, `.name` in a tag adds a class and `#name` sets the
// id, the last of two equal attributes wins, values may be unquoted, attributes may be bare, end tags of
// void elements are ignored, an end tag closes up to its open element (or is ignored when none is open),
// entities are decoded and UTF-8 is read leniently. Tag and attribute names ignore case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

struct element;

// Elements nest at most this deep below the container; a deeper one becomes a sibling of the deepest
// open element, so no page makes the walks over the tree exhaust the stack. The program's own pages
// nest a few dozen deep.
constexpr size_t htmlMaxNestingDepth = 256;

// Appends the parsed nodes to `container` (any element, usually one outside a document). Safe on any
// bytes: a function over a buffer, ready for fuzzing. `whole`, when given, is called with each node of
// the container as soon as the parser has finished it, before the rest of the text is read; it may take
// the node out of the container.
void parseHtml(const uint8_t* data, size_t size, element* container,
               const std::function<void(element*)>& whole = nullptr);

// Decodes character references in text (as in an attribute value or text node).
std::u16string decodeEntities(std::u16string_view text);

} // namespace engine
