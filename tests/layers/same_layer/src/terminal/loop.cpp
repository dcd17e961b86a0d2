// The terminal and the unattended run share a layer and must not know
// each other.
#include "auto/run.h"
