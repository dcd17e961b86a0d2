/*
 * Declares the one function that the serial source calls through its angle include.
 */
#pragma once
int box_width();
