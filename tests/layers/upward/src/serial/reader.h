// A serial header that reaches up into the ui layer: the layer check must
// refuse it.
#pragma once
#include "ui/boxes.h"
