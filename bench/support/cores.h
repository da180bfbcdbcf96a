#pragma once
// The cores a benchmark runs on: its own affinity (taskset's), which every child it starts inherits, so
// that every configuration it compares runs on the same cores.
#include <sched.h>

#include <cstdio>
#include <string>

namespace bench_support {

// The allowed cores as a list ("0-3,8") and their count.
struct Cores {
    std::string list;
    int count = 0;
};

inline Cores bench_cores() {
    Cores cores;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        cores.list += (cores.list.empty() ? "" : ",") + std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
        cores.count += last - c + 1;
        c = last;
    }
    return cores;
}

// The line every benchmark starts with.
inline Cores print_bench_cores() {
    const Cores cores = bench_cores();
    std::printf("cores: %s (%d; every configuration below runs on these, as taskset gave them)\n", cores.list.c_str(),
                cores.count);
    return cores;
}

}  // namespace bench_support
