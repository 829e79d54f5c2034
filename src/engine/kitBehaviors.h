// The engine kit's standard behaviours, which every page may name: "command", "expandable-list",
// "collapsible-list", "x-form", "grid", "sortable-grid", "sel-grid" and "tabs".
#pragma once

#include <vector>

#include "behaviors.h"

namespace htmlayout {

std::vector<behavior*>& kitBehaviors();

} // namespace htmlayout
