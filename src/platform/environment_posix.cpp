#include "platform/environment.h"

#include <cstdlib>

namespace kestrivo {

bool set_process_variable(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

}  // namespace kestrivo
