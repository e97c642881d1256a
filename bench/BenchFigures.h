// The clock and the process figures the desktop benchmarks print.
#pragma once

#include <chrono>
#include <fstream>
#include <string>

using TClock = std::chrono::steady_clock;

inline double SecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// A line of /proc/self/status as a number ("VmRSS:", "Threads:"; Linux, 0 elsewhere).
inline double StatusFigure(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name))
            return std::stod(line.substr(name.size()));
    return 0;
}

// The peak resident memory of this process, in MB (Linux; 0 elsewhere).
inline double PeakMegabytes()
{
    return StatusFigure("VmHWM:") / 1024.0;
}
