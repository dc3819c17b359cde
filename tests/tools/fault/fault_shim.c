/* Faults injected into a whole process, for the tool's fault tests:
 *   PSFAULT_ALLOC=k       the k-th heap allocation after main starts fails
 *                         (malloc, calloc and realloc return NULL, so
 *                         operator new throws std::bad_alloc)
 *   PSFAULT_COUNT=FILE    the number of allocations main made is written to
 *                         FILE when main returns
 *   PSFAULT_WRITE=n       write() to anything but standard error fails with
 *                         ENOSPC once n bytes have gone out: a full disk
 * Loaded with LD_PRELOAD; counting starts at main, so the C and C++
 * runtimes' own start-up is left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);

static long g_failAt = -1;
static long g_count = 0;
static int g_armed = 0;
static long g_writeLimit = -1;
static long g_written = 0;
static int (*g_main)(int, char**, char**);

static int Fail(void) {
  if (!__atomic_load_n(&g_armed, __ATOMIC_RELAXED)) return 0;
  const long k = __atomic_add_fetch(&g_count, 1, __ATOMIC_RELAXED);
  return k == g_failAt;
}

void* malloc(size_t n) {
  if (Fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(n);
}

void* calloc(size_t a, size_t b) {
  if (Fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(a, b);
}

void* realloc(void* p, size_t n) {
  if (Fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(p, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (g_writeLimit >= 0 && fd != 2) {
    const long room = g_writeLimit - __atomic_load_n(&g_written, __ATOMIC_RELAXED);
    if (room <= 0) {
      errno = ENOSPC;
      return -1;
    }
    if ((long)n > room) n = (size_t)room;
    __atomic_add_fetch(&g_written, (long)n, __ATOMIC_RELAXED);
  }
  return syscall(SYS_write, fd, buf, n);
}

static long EnvLong(const char* name) {
  const char* v = getenv(name);
  return v != NULL && *v != '\0' ? atol(v) : -1;
}

static int WrappedMain(int argc, char** argv, char** env) {
  g_failAt = EnvLong("PSFAULT_ALLOC");
  g_writeLimit = EnvLong("PSFAULT_WRITE");
  const char* countFile = getenv("PSFAULT_COUNT");
  __atomic_store_n(&g_armed, 1, __ATOMIC_RELAXED);
  const int rc = g_main(argc, argv, env);
  __atomic_store_n(&g_armed, 0, __ATOMIC_RELAXED);
  if (countFile != NULL) {
    char line[32];
    const int len = snprintf(line, sizeof line, "%ld\n", g_count);
    const int fd = open(countFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (syscall(SYS_write, fd, line, (size_t)len) < 0) { /* nothing to do */ }
      close(fd);
    }
  }
  return rc;
}

typedef int (*StartMain)(int (*)(int, char**, char**), int, char**, void (*)(void), void (*)(void), void (*)(void),
                         void*);

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtldFini)(void), void* stackEnd) {
  StartMain real = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
  g_main = main;
  return real(WrappedMain, argc, argv, init, fini, rtldFini, stackEnd);
}
