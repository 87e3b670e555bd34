// Measures the Server Manager's status check of both services (the watcher's work per
// tick) for scripts/bench-status.sh: runs it N times and prints the median and the worst.
//   statusbench [N (default 200)]
#include "ServiceStatusCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    const int rounds = argc > 1 ? _wtoi(argv[1]) : 200;
    if (rounds < 2) {
        std::fprintf(stderr, "usage: statusbench [N]\n");
        return 1;
    }
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    // The watcher's own check, kept between ticks as the watcher keeps it.
    TServiceStatusCheck check({"Tomcat8", "pgsql"});
    std::vector<double> ms;
    std::vector<TServiceSnapshot> seen;
    for (int i = 0; i < rounds; ++i) {
        QueryPerformanceCounter(&before);
        seen = check.Query();
        QueryPerformanceCounter(&after);
        ms.push_back(static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                     static_cast<double>(frequency.QuadPart));
    }
    // The first check opens the connection the others reuse: it is told apart.
    const double first = ms.front();
    ms.erase(ms.begin());
    std::sort(ms.begin(), ms.end());
    // What the check saw, so a figure of a check that found nothing is not taken for a fast one.
    for (size_t i = 0; i < seen.size(); ++i)
        std::printf("%s: %s, state %u\n", i == 0 ? "Tomcat8" : "pgsql",
                    seen[i].Installed ? "installed" : "not installed", static_cast<unsigned>(seen[i].CurrentState));
    // The 95th percentile as well: on a shared machine the worst is whichever check the scheduler
    // happened to hold up.
    std::printf("status check of both services, %d times: first %.2f ms; then median %.2f ms, 95th percentile "
                "%.2f ms, worst %.2f ms (bar: at most 10 ms)\n",
                rounds, first, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    return 0;
}
