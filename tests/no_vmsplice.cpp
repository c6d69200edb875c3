// The C library's vmsplice as a kernel or a sandbox without it answers:
// ENOSYS. A test preloads it into gauge-host.
#include <sys/uio.h>

#include <cerrno>

extern "C" ssize_t vmsplice(int, const iovec*, size_t, unsigned int) {
  errno = ENOSYS;
  return -1;
}
