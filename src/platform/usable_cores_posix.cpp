#include "platform/usable_cores.h"

#include <sched.h>
#include <unistd.h>

#include <vector>

namespace kestrivo {

int usable_cores() {
    // The mask is sized for the machine's possible processors, which may be more than CPU_SETSIZE.
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const size_t count = configured > CPU_SETSIZE ? static_cast<size_t>(configured) : CPU_SETSIZE;
    std::vector<cpu_set_t> mask((count + CPU_SETSIZE - 1) / CPU_SETSIZE);
    const size_t bytes = mask.size() * sizeof(cpu_set_t);
    if (sched_getaffinity(0, bytes, mask.data()) == 0) {
        const int usable = CPU_COUNT_S(bytes, mask.data());
        if (usable > 0) return usable;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace kestrivo
