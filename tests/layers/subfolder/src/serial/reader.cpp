/*
 * Doubles the width that the detail header fetches from the ui layer.
 */
#include "detail/reader.h"

int reader_twice() { return 2 * reader_width(); }
