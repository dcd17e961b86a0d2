// A serial source that reaches up into the ui layer with an angle include:
// the check refuses it, and the compiler finds no ui/ in serial's include
// root.
#include <ui/boxes.h>

int reader_width() { return box_width(); }
