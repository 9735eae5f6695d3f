#pragma once
// CPU seconds a running process has used so far, to the nanosecond, from
// the scheduler's figures (/proc/PID/task/*/schedstat).
#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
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

}  // namespace qor::test
