/* Faults injected into a whole process, for the tool's fault tests:
 *   PSFAULT_ALLOC=k       the k-th heap allocation after main starts fails
 *                         (malloc, calloc and realloc return NULL, so
 *                         operator new throws std::bad_alloc)
 *   PSFAULT_COUNT=FILE    the number of allocations main made, and the
 *                         blocks it left allocated (allocations less
 *                         frees), are written to FILE when main returns
 *   PSFAULT_TRACE=1       the failed allocation's call stack on standard
 *                         error, to find whose it was
 *   PSFAULT_WRITE=n       write() to anything but standard error fails with
 *                         ENOSPC once n bytes have gone out: a full disk
 *   PSFAULT_SCOPE=own[:N] only allocations made by the executable itself
 *                         (N = 1, the default) or by a library function at
 *                         most N-1 calls below it are counted and failed:
 *                         pagestruct's code, every operator new (the tool
 *                         replaces it), and with N > 1 the C libraries'
 *                         allocations for pagestruct's own calls, but not
 *                         those the libraries make deep inside. GLib ends
 *                         the process on a failed allocation by design,
 *                         so a sweep of everything cannot pass where Pango
 *                         draws, and Leptonica leaks on its own failure
 *                         paths inside Tesseract. The blocks left are then
 *                         those the counted allocations made.
 * Loaded with LD_PRELOAD; counting starts at main, so the C and C++
 * runtimes' own start-up is left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);

static long g_failAt = -1;
static long g_count = 0;
static long g_live = 0;
static int g_armed = 0;
static long g_writeLimit = -1;
static long g_written = 0;
static int (*g_main)(int, char**, char**);
/* Scope "own": the code of the executable, of this shim and of GLib. */
typedef struct {
  uintptr_t low, high;
} Range;
static Range g_own, g_shim, g_glib;
static int g_depth = 0; /* 0: every allocation counts */
static __thread int t_inside = 0;

static int In(const Range* r, uintptr_t a) { return a >= r->low && a < r->high; }

/* Whether the allocation is counted (and may fail): one of its g_depth
 * nearest callers is the executable's code. An allocation GLib makes for
 * its caller never is: g_malloc ends the process on failure by design. */
static int Counted(void) {
  if (g_depth == 0) return 1;
  if (t_inside) return 0;
  t_inside = 1;
  void* frames[16];
  const int n = backtrace(frames, 16);
  int counted = 0, seen = 0;
  for (int i = 0; i < n && seen < g_depth; ++i) {
    const uintptr_t a = (uintptr_t)frames[i];
    if (In(&g_shim, a)) continue;
    if (seen == 0 && In(&g_glib, a)) break;
    ++seen;
    if (In(&g_own, a)) {
      counted = 1;
      break;
    }
  }
  t_inside = 0;
  return counted;
}
#define COUNTED() Counted()

static int g_trace = 0;

static int Fail(void) {
  if (!__atomic_load_n(&g_armed, __ATOMIC_RELAXED)) return 0;
  const long k = __atomic_add_fetch(&g_count, 1, __ATOMIC_RELAXED);
  if (k != g_failAt) return 0;
  if (g_trace) {
    void* frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
  }
  return 1;
}

/* In scope "own", the blocks the executable allocated, so that the count
 * of blocks left at the end is theirs alone (Pango's font thread frees and
 * keeps its own on its own time). Open addressing with tombstones in a
 * table of its own pages, never the heap's. */
#define TABLE_SLOTS (1u << 22)
static uintptr_t* g_table = NULL;
static int g_tableLock = 0;
static const uintptr_t kTombstone = 1;

static void Lock(void) {
  while (__atomic_exchange_n(&g_tableLock, 1, __ATOMIC_ACQUIRE)) {
  }
}
static void Unlock(void) { __atomic_store_n(&g_tableLock, 0, __ATOMIC_RELEASE); }
static size_t Slot(uintptr_t p) { return (size_t)(((p >> 4) * 0x9E3779B97F4A7C15ull) >> 42) & (TABLE_SLOTS - 1); }

static void Insert(const void* p) {
  Lock();
  for (size_t i = Slot((uintptr_t)p);; i = (i + 1) & (TABLE_SLOTS - 1)) {
    if (g_table[i] == 0 || g_table[i] == kTombstone) {
      g_table[i] = (uintptr_t)p;
      break;
    }
  }
  Unlock();
}

/* Whether p was in the table; removes it. */
static int Remove(const void* p) {
  int found = 0;
  Lock();
  for (size_t i = Slot((uintptr_t)p); g_table[i] != 0; i = (i + 1) & (TABLE_SLOTS - 1)) {
    if (g_table[i] == (uintptr_t)p) {
      g_table[i] = kTombstone;
      found = 1;
      break;
    }
  }
  Unlock();
  return found;
}

static void Born(const void* p, int counted) {
  if (p == NULL || !__atomic_load_n(&g_armed, __ATOMIC_RELAXED)) return;
  if (g_table != NULL) {
    if (!counted) return;
    Insert(p);
  }
  __atomic_add_fetch(&g_live, 1, __ATOMIC_RELAXED);
}

void* malloc(size_t n) {
  const int counted = COUNTED();
  if (counted && Fail()) {
    errno = ENOMEM;
    return NULL;
  }
  void* p = __libc_malloc(n);
  Born(p, counted);
  return p;
}

void* calloc(size_t a, size_t b) {
  const int counted = COUNTED();
  if (counted && Fail()) {
    errno = ENOMEM;
    return NULL;
  }
  void* p = __libc_calloc(a, b);
  Born(p, counted);
  return p;
}

void* realloc(void* p, size_t n) {
  const int counted = COUNTED();
  if (counted && Fail()) {
    errno = ENOMEM;
    return NULL;
  }
  if (p != NULL && g_table != NULL && __atomic_load_n(&g_armed, __ATOMIC_RELAXED) && Remove(p)) {
    void* q = __libc_realloc(p, n);
    Insert(q != NULL ? q : p);
    return q;
  }
  void* q = __libc_realloc(p, n);
  if (p == NULL) Born(q, counted);
  return q;
}

void free(void* p) {
  if (p != NULL && __atomic_load_n(&g_armed, __ATOMIC_RELAXED) && (g_table == NULL || Remove(p)))
    __atomic_sub_fetch(&g_live, 1, __ATOMIC_RELAXED);
  __libc_free(p);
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

static void Extend(Range* r, struct dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type != PT_LOAD || !(ph->p_flags & PF_X)) continue;
    const uintptr_t lo = info->dlpi_addr + ph->p_vaddr;
    if (r->low == 0 || lo < r->low) r->low = lo;
    if (lo + ph->p_memsz > r->high) r->high = lo + ph->p_memsz;
  }
}

static int FindRanges(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  int* index = (int*)data;
  const char* name = info->dlpi_name != NULL ? info->dlpi_name : "";
  if ((*index)++ == 0) Extend(&g_own, info); /* the first object is the executable */
  else if (strstr(name, "pagestruct_fault_shim") != NULL) Extend(&g_shim, info);
  else if (strstr(name, "libglib-2.0") != NULL) Extend(&g_glib, info);
  return 0;
}

static int WrappedMain(int argc, char** argv, char** env) {
  const char* scope = getenv("PSFAULT_SCOPE");
  if (scope != NULL && strncmp(scope, "own", 3) == 0) {
    g_depth = scope[3] == ':' ? atoi(scope + 4) : 1;
    if (g_depth < 1) g_depth = 1;
    int index = 0;
    void* frame[1];
    backtrace(frame, 1); /* loads libgcc now */
    dl_iterate_phdr(FindRanges, &index);
    void* t = mmap(NULL, TABLE_SLOTS * sizeof(uintptr_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (t != MAP_FAILED) g_table = (uintptr_t*)t;
  }
  g_failAt = EnvLong("PSFAULT_ALLOC");
  g_trace = EnvLong("PSFAULT_TRACE") > 0;
  if (g_trace) {
    void* frame[1];
    backtrace(frame, 1);  /* loads libgcc now, not at the failure */
  }
  g_writeLimit = EnvLong("PSFAULT_WRITE");
  const char* countFile = getenv("PSFAULT_COUNT");
  __atomic_store_n(&g_armed, 1, __ATOMIC_RELAXED);
  const int rc = g_main(argc, argv, env);
  __atomic_store_n(&g_armed, 0, __ATOMIC_RELAXED);
  if (countFile != NULL) {
    char line[64];
    const int len = snprintf(line, sizeof line, "%ld %ld\n", g_count, g_live);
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
