#include "platform/environment.h"

#include <cstdlib>

bool set_process_variable(const char* name, const char* value) { return setenv(name, value, 1) == 0; }
