#include "platform/environment.h"

#include <windows.h>

#include <cstdlib>

namespace kestrivo {

// Both copies: the process's (what a DLL's GetEnvironmentVariable reads) and the C runtime's (getenv).
bool set_process_variable(const char* name, const char* value) {
    return SetEnvironmentVariableA(name, value) != 0 && _putenv_s(name, value) == 0;
}

}  // namespace kestrivo
