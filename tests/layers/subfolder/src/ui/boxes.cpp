/*
 * Defines the box width as 3, which makes reader_twice() return 6.
 */
#include "ui/boxes.h"

int box_width() { return 3; }
