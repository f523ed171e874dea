// The processors that the POSIX back end lets the process use: its affinity
// mask, bounded by the cgroup v2 processor quotas of its control group and
// of the groups above it.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

// A small system file whole (at most 1 MiB of it), or "" when it cannot be
// read.
std::string small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char bytes[4096];
  while (text.size() < (1u << 20)) {
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(bytes, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Where the cgroup v2 file system is mounted (/sys/fs/cgroup, or
// /sys/fs/cgroup/unified beside the older hierarchies), from the mount
// table: the mount point is the fifth field of a line whose file system
// type, after " - ", is cgroup2. "" when there is none.
std::string quota_mount() {
  const std::string table = small_file("/proc/self/mountinfo");
  for (std::size_t line = 0; line < table.size();) {
    std::size_t end = table.find('\n', line);
    if (end == std::string::npos) end = table.size();
    const std::string text = table.substr(line, end - line);
    line = end + 1;
    if (text.find(" - cgroup2 ") == std::string::npos) continue;
    std::size_t field = 0;
    for (int skip = 0; skip < 4 && field != std::string::npos; ++skip) field = text.find(' ', field + 1);
    if (field == std::string::npos) continue;
    const std::size_t point_end = text.find(' ', field + 1);
    if (point_end == std::string::npos) continue;
    return text.substr(field + 1, point_end - field - 1);
  }
  return {};
}

// The processors in the affinity mask; the sets grow until the system's
// processors fit in one.
int affinity_processors() {
  for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    const int got = ::sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (got == 0) return count;
    if (error != EINVAL) break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// What a cpu.max file allows, "QUOTA PERIOD" in microseconds, in whole
// processors rounded up; 0 for "max PERIOD" (no quota) or anything else.
long quota_of(const std::string& text) {
  const char* at = text.c_str();
  char* end = nullptr;
  const long long quota = std::strtoll(at, &end, 10);
  if (end == at || *end != ' ') return 0;
  at = end;
  const long long period = std::strtoll(at, &end, 10);
  if (end == at || quota <= 0 || period <= 0) return 0;
  return static_cast<long>((quota + period - 1) / period);
}

// The smallest quota of the process's group and the groups above it: the
// group is the path after "0::" in /proc/self/cgroup.
long group_quota(const std::string& root) {
  std::string group = small_file("/proc/self/cgroup");
  const std::size_t start = group.find("0::");
  if (start == std::string::npos) return 0;
  group = group.substr(start + 3);
  group = group.substr(0, group.find('\n'));
  if (group.empty() || group.front() != '/') return 0;
  long least = 0;
  for (;;) {
    if (group == "/") group.clear();
    const long quota = quota_of(small_file(root + group + "/cpu.max"));
    if (quota > 0 && (least == 0 || quota < least)) least = quota;
    if (group.empty()) return least;
    group.erase(group.rfind('/'));
  }
}

}  // namespace

int usable_processors(const char* quota_root) {
  long processors = affinity_processors();
  const std::string root = quota_root != nullptr ? std::string(quota_root) : quota_mount();
  const long quota = root.empty() ? 0 : group_quota(root);
  if (quota > 0 && quota < processors) processors = quota;
  return processors > 0 ? static_cast<int>(processors) : 1;
}

}  // namespace platform
