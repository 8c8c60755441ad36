// Preloaded into the launcher, the updater and the game by
// bench/last_byte_to_main.sh (SPLIT=n) to stamp the moments the tail after
// the last byte is split at, with little cost of its own: each line of
// STAMP_FILE is "<seconds since the epoch> <pid> <event> <text>" for a
// receive that got bytes (recv), a short write (write: the log's and the
// terminal's lines), an fsync (fsync, with the file's name), a program
// spawned (spawn) and a program's start (start). Not part of the product.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int stampFd = -2;

static void stamp(const char* event, const char* text, size_t n) {
  if (stampFd == -2) {
    const char* path = getenv("STAMP_FILE");
    stampFd = path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
  }
  if (stampFd < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char line[256];
  int len = snprintf(line, 128, "%ld.%06ld %d %s ", (long)now.tv_sec, now.tv_nsec / 1000,
                     (int)getpid(), event);
  for (size_t i = 0; i < n && len < 250; ++i) {
    char c = text[i];
    line[len++] = (c >= 32 && c < 127) ? c : '.';
  }
  line[len++] = '\n';
  syscall(SYS_write, stampFd, line, len);
}

// The last part of the name of the file fd has open.
static const char* nameOf(int fd, char* buffer, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, buffer, size - 1);
  buffer[n < 0 ? 0 : n] = 0;
  const char* slash = strrchr(buffer, '/');
  return slash ? slash + 1 : buffer;
}

#define REAL(name)                      \
  static __typeof__(name)* real_##name; \
  if (!real_##name) real_##name = dlsym(RTLD_NEXT, #name)

ssize_t write(int fd, const void* data, size_t n) {
  REAL(write);
  ssize_t written = real_write(fd, data, n);
  if (n < 200 && fd != stampFd) stamp("write", data, n);
  return written;
}

ssize_t recv(int fd, void* data, size_t n, int flags) {
  REAL(recv);
  ssize_t got = real_recv(fd, data, n, flags);
  if (got > 0) stamp("recv", "", 0);
  return got;
}

ssize_t recvfrom(int fd, void* data, size_t n, int flags, struct sockaddr* from,
                 socklen_t* length) {
  REAL(recvfrom);
  ssize_t got = real_recvfrom(fd, data, n, flags, from, length);
  if (got > 0) stamp("recv", "", 0);
  return got;
}

int fsync(int fd) {
  REAL(fsync);
  char buffer[512];
  const char* name = nameOf(fd, buffer, sizeof buffer);
  stamp("fsync", name, strlen(name));
  return real_fsync(fd);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  REAL(posix_spawn);
  stamp("spawn", path, strlen(path));
  return real_posix_spawn(pid, path, actions, attributes, argv, envp);
}

__attribute__((constructor)) static void started(void) {
  char buffer[512];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  stamp("start", buffer, n > 0 ? (size_t)n : 0);
}
