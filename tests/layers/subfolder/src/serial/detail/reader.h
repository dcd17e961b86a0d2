// A header in a subfolder of serial/ that reaches up into the ui layer: the
// subfolder belongs to serial/, so the check refuses it and the compiler
// finds no ui/ in serial's include root.
#pragma once
#include "ui/boxes.h"

inline int reader_width() { return box_width(); }
