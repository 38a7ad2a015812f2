/*
 * Sends the processor time and the minor plus major page faults of the whole process, both counted
 * since its start, through a descriptor the environment names.
 */
#include "platform/core/ready_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

void ReportReady() {
  const char* fdText = std::getenv("VARNIO_READY_FD");
  if (fdText == nullptr || *fdText == 0) return;
  const int fd = std::atoi(fdText);
  timespec cpu{};
  rusage usage{};
  // Stays a bare "r", without a newline, when either measurement fails.
  char text[64] = "r";
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) == 0 && getrusage(RUSAGE_SELF, &usage) == 0)
    std::snprintf(text, sizeof text, "r %lld %ld\n",
                  static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec,
                  usage.ru_minflt + usage.ru_majflt);
  const ssize_t written = write(fd, text, std::strlen(text));
  (void)written;
  close(fd);
}

}  // namespace platform
