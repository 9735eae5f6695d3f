#pragma once
// CPU seconds a running process has used so far, to the nanosecond, from
// the scheduler's figures (/proc/PID/task/*/schedstat), and its threads'
// wake-ups (their context switches, /proc/PID/task/*/status).
#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qor::test {

// `mainOnly`: its main thread alone, without helper threads such as the
// audio output's.
inline double processCpuSeconds(pid_t pid, bool mainOnly = false) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task/";
  double total = 0;
  std::vector<std::string> tasks;
  if (mainOnly) {
    tasks.push_back(std::to_string(pid));
  } else if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') tasks.emplace_back(e->d_name);
    closedir(d);
  }
  for (const std::string& task : tasks) {
    FILE* f = std::fopen((base + task + "/schedstat").c_str(), "r");
    if (!f) continue;
    unsigned long long ns = 0;
    if (std::fscanf(f, "%llu", &ns) == 1) total += static_cast<double>(ns) * 1e-9;
    std::fclose(f);
  }
  return total;
}

// The context switches of each thread so far (voluntary and not), by
// thread id, with the thread's name: each is one wake-up of that thread.
struct ThreadCount {
  std::string name;
  long long switches = 0;
};
inline std::map<int, ThreadCount> threadSwitches(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task/";
  std::map<int, ThreadCount> out;
  if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      ThreadCount c;
      std::ifstream comm(base + e->d_name + "/comm");
      std::getline(comm, c.name);
      std::ifstream status(base + e->d_name + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
          c.switches += std::atoll(line.c_str() + line.find(':') + 1);
      out[std::atoi(e->d_name)] = c;
    }
    closedir(d);
  }
  return out;
}

// Wake-ups a second between two counts over `seconds`: the total in
// `total`, and the threads that woke as "name n.n, ..." ("none").
inline std::string wakeupsPerSecond(const std::map<int, ThreadCount>& a,
                                    const std::map<int, ThreadCount>& b, double seconds,
                                    double& total) {
  std::string each;
  total = 0;
  for (const auto& [tid, c] : b) {
    const auto before = a.find(tid);
    const double n =
        static_cast<double>(c.switches - (before != a.end() ? before->second.switches : 0)) /
        seconds;
    total += n;
    if (n >= 0.05) {
      char part[96];
      std::snprintf(part, sizeof part, "%s%s %.1f", each.empty() ? "" : ", ", c.name.c_str(), n);
      each += part;
    }
  }
  return each.empty() ? "none" : each;
}

}  // namespace qor::test
