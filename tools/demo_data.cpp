#include "tools/demo_data.h"
