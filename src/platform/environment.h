#pragma once

namespace kestrivo {

// Sets a variable in this process's own environment, replacing any value it had, so that libraries
// loaded afterwards read it. False when the system refuses.
bool set_process_variable(const char* name, const char* value);

}  // namespace kestrivo
