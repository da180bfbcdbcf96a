#pragma once

namespace kestrivo {

// The number of processor cores this process may run on (its affinity mask, which taskset, cgroups'
// cpusets and job schedulers narrow), at least 1.
int usable_cores();

}  // namespace kestrivo
