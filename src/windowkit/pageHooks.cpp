/*
 * Defines the one shared hook table, whose members start as no-ops.
 */
#include "pageHooks.h"

mainPageHooks pageHooks;
