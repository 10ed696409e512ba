// The menu actions whose work is still to come.

#include "DeRavIzirudMainFm.h"


