// A shared object that is not a parameter plug-in: it has no "spec" export.
#include "versionPluginInterface.h"

extern "C" {
FDK_SPEC_EXPORT int specSampleWithoutSpec() {
    return 1;
}
}
