// A serial source that reaches up into the ui layer by a path relative to
// itself, which the compiler resolves next to the real file: the check
// refuses it, at the configure step and as a build step.
#include "../ui/boxes.h"

int reader_width() { return box_width(); }
