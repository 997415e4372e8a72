#include "bench/benchsupport.h"
