#pragma once
#include "serial/reader.h"
