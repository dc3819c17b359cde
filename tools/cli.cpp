#include "cli.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <thread>

namespace pstool {

namespace fs = std::filesystem;

namespace {

// ---- standard error, without allocating (it also reports out of memory) --

std::mutex g_errLock;
std::atomic<bool> g_quiet{false};
std::atomic<bool> g_progressShown{false};

void RawWrite(int fd, const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// One line "pagestruct: A B C\n" from up to three pieces.
void ErrLine(const char* a, const char* b = "", const char* c = "") {
  std::lock_guard<std::mutex> lock(g_errLock);
  if (g_progressShown.exchange(false)) RawWrite(2, "\r\033[K", 4);
  RawWrite(2, "pagestruct: ", 12);
  RawWrite(2, a, std::strlen(a));
  RawWrite(2, b, std::strlen(b));
  RawWrite(2, c, std::strlen(c));
  RawWrite(2, "\n", 1);
}

// ---- temporary files, removed on failure and on SIGINT/SIGTERM/SIGHUP ----

constexpr int kTempSlots = 1024;
std::atomic<char*> g_temps[kTempSlots];
std::atomic<unsigned> g_tempCounter{0};

std::atomic<bool> g_dying{false};
// Writers between registering a temporary name and creating the file. The
// handler waits for them, so a file created after its unlink pass cannot
// exist: a writer announces itself here before it reads g_dying, and the
// handler sets g_dying before it reads this (both sequentially consistent),
// so either the writer sees g_dying and creates nothing, or the handler
// sees the writer and waits until its file is there to remove.
std::atomic<int> g_creating{0};
thread_local bool t_creating = false;  // this thread is inside that window

extern "C" void RemoveTempsAndDie(int sig) {
  g_dying = true;
  // The interrupted thread itself cannot finish its window: not waited for.
  // The bound is only against a writer stopped by a debugger.
  const int self = t_creating ? 1 : 0;
  struct timespec pause{0, 1000 * 1000};
  for (int waited = 0; g_creating.load() > self && waited < 5000; ++waited) nanosleep(&pause, nullptr);
  for (auto& slot : g_temps) {
    char* p = slot.load();
    if (p != nullptr) ::unlink(p);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTempsAndDie;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  });
}

// Owns one registered temporary path; removes the file unless released.
class TempFile {
 public:
  explicit TempFile(const std::string& path) {
    name_ = static_cast<char*>(std::malloc(path.size() + 1));
    if (name_ == nullptr) throw std::bad_alloc();
    std::memcpy(name_, path.c_str(), path.size() + 1);
    for (int i = 0; i < kTempSlots; ++i) {
      char* expected = nullptr;
      if (g_temps[i].compare_exchange_strong(expected, name_)) {
        slot_ = i;
        break;
      }
    }
  }
  ~TempFile() {
    if (!kept_) ::unlink(name_);
    if (slot_ >= 0) {
      char* expected = name_;
      g_temps[slot_].compare_exchange_strong(expected, nullptr);
    }
    if (!g_dying) std::free(name_);  // a dying process's handler may still read it
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* Name() const { return name_; }
  void Keep() { kept_ = true; }  // renamed away: nothing left to remove

 private:
  char* name_ = nullptr;
  int slot_ = -1;
  bool kept_ = false;
};

bool WriteAll(int fd, const char* p, size_t n, int& err) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n > (1u << 30) ? (1u << 30) : n);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (w == 0) {
      err = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// ---- standard output ----

std::mutex g_outLock;
bool g_stdoutUsed = false;
bool g_stdoutFailed = false;

// ---- commands ----

struct Registered {
  CLI::App* cmd;
  std::function<int()> run;
};
std::vector<Registered>& Commands() {
  static std::vector<Registered> all;
  return all;
}

std::string Stem(const std::string& input) {
  if (input == "-") return "stdin";
  const fs::path p(input);
  std::string name = p.filename().string();
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

namespace {
thread_local bool t_memoryRanOut = false;
std::atomic<void (*)()> g_rearm{nullptr};
}  // namespace

void NoteMemoryRanOut() noexcept { t_memoryRanOut = true; }
bool TakeMemoryRanOut() noexcept {
  const bool was = t_memoryRanOut;
  t_memoryRanOut = false;
  if (was) {
    void (*rearm)() = g_rearm.load();
    if (rearm != nullptr) rearm();
  }
  return was;
}
void SetMemoryReserve(void (*rearm)()) noexcept { g_rearm = rearm; }

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns its text; it need not use buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return s;
}

void Error(const std::string& message) { ErrLine(message.c_str()); }

void Warn(const std::string& input, const std::string& message) {
  if (g_quiet) return;
  ErrLine("warning: ", input.c_str(), (": " + message).c_str());
}

std::string FormatExtension(const std::string& format) {
  static const std::map<std::string, std::string> kExt = {
      {"text", ".txt"},        {"plain", ".plain.txt"}, {"json", ".out.json"},   {"tree", ".tree.json"},
      {"records", ".uda"},     {"listing", ".list.txt"}, {"hocr", ".hocr"},      {"alto", ".alto.xml"},
      {"page", ".page.xml"},   {"svg", ".svg"},          {"png", ".png"},        {"pdf", ".pdf"},
      {"html", ".html"},
  };
  auto it = kExt.find(format);
  return it != kExt.end() ? it->second : "." + format;
}

void AddOutputOptions(CLI::App* cmd, OutputOptions& o, const std::vector<std::string>& formats,
                      const std::string& defaultFormat) {
  if (!formats.empty()) {
    o.format = defaultFormat;
    std::string list;
    for (const std::string& f : formats) list += (list.empty() ? "" : ", ") + f;
    cmd->add_option("--format,-f", o.format, "output format: " + list)
        ->check(CLI::IsMember(formats))
        ->capture_default_str();
  }
  auto* file = cmd->add_option("-o,--output", o.file, "write the output of the one page to FILE ('-': standard output)");
  cmd->add_option("--out-dir", o.outDir, "write one file per page into DIR (created when missing)")->excludes(file);
  cmd->add_flag("--quiet,-q", o.quiet, "no progress, summary or warnings");
  cmd->add_flag("--pretty", o.pretty, "indent JSON output");
  cmd->add_option("--max-input", o.maxInput, "refuse input files larger than this (default 64M; K, M, G)")
      ->transform(CLI::AsSizeValue(false));
}

void AddCommand(CLI::App* cmd, std::function<int()> run) { Commands().push_back({cmd, std::move(run)}); }

bool ReadInput(const std::string& path, uint64_t limit, std::string& bytes, std::string& error) {
  bytes.clear();
  const bool isStdin = path == "-";
  const std::string name = isStdin ? "standard input" : path;
  int fd = 0;
  if (!isStdin) {
    // Non-blocking so that opening a FIFO without a writer does not hang
    // before we know what it is.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      const int err = errno;
      error = name + ": cannot open (" + ErrnoText(err) + ")";
      return false;
    }
  }
  struct FdCloser {
    int fd;
    bool own;
    ~FdCloser() {
      if (own) ::close(fd);
    }
  } closer{fd, !isStdin};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    error = name + ": cannot read (" + ErrnoText(err) + ")";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = name + ": is a folder, not a page file";
    return false;
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    if (!isStdin) {
      error = name + ": is a device, not a page file";
      return false;
    }
  }
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
    error = name + ": " + std::to_string(st.st_size) + " bytes, above the input limit of " + std::to_string(limit) +
            " bytes (raise it with --max-input)";
    return false;
  }
  if (S_ISFIFO(st.st_mode) && !isStdin) {
    // A named pipe is read as a stream: wait for its writer now.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A FIFO opened before its writer: wait for data.
        struct timespec ts{0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        continue;
      }
      const int err = errno;
      error = name + ": read error (" + ErrnoText(err) + ")";
      return false;
    }
    if (r == 0) break;
    if (bytes.size() + static_cast<uint64_t>(r) > limit) {
      error = name + ": more than the input limit of " + std::to_string(limit) + " bytes (raise it with --max-input)";
      bytes.clear();
      return false;
    }
    bytes.append(buf, static_cast<size_t>(r));
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error, const WriteOptions& opt) {
  InstallSignalHandlers();
  const fs::path dest(path);
  std::string dir = dest.parent_path().string();
  if (dir.empty()) dir = ".";
  // A short name of its own, so a destination near NAME_MAX still gets one.
  const std::string tmpName = dir + "/.pagestruct-" + std::to_string(::getpid()) + "-" +
                              std::to_string(g_tempCounter.fetch_add(1)) + ".tmp";
  if (opt.noReplace && ::access(path.c_str(), F_OK) == 0) {
    error = path + ": exists (give --force to replace it)";
    return false;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      error = path + ": is a folder";
      return false;
    }
    // A device or FIFO (/dev/stdout, /dev/full, a pipe) is written in
    // place: renaming a file over it would replace the node itself.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    bool ok = fd >= 0 && WriteAll(fd, bytes.data(), bytes.size(), err);
    if (fd >= 0 && ::close(fd) != 0 && ok) {
      err = errno;
      ok = false;
    }
    if (!ok) error = path + ": write error (" + ErrnoText(err) + ")";
    return ok;
  }
  TempFile tmp(tmpName);
  t_creating = true;
  g_creating.fetch_add(1);
  if (g_dying) {
    g_creating.fetch_sub(1);
    t_creating = false;
    tmp.Keep();  // nothing was created
    error = path + ": interrupted";
    return false;
  }
  const int fd = ::open(tmp.Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int openErr = errno;
  g_creating.fetch_sub(1);
  t_creating = false;
  if (fd < 0) {
    tmp.Keep();  // nothing was created
    error = path + ": cannot create a file in " + dir + " (" + ErrnoText(openErr) + ")";
    return false;
  }
  int err = 0;
  bool ok = WriteAll(fd, bytes.data(), bytes.size(), err);
  // Flushed to the device, so that a full or failing disk shows here and not
  // after the rename; file systems that cannot sync say EINVAL.
  if (ok && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    err = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    error = path + ": write error (" + ErrnoText(err) + ")";
    return false;
  }
  int rc;
  if (opt.noReplace) {
    rc = ::renameat2(AT_FDCWD, tmp.Name(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // No RENAME_NOREPLACE here: a hard link fails the same way on an
      // existing name.
      rc = ::link(tmp.Name(), path.c_str());
    }
  } else {
    rc = ::rename(tmp.Name(), path.c_str());
  }
  if (rc != 0) {
    err = errno;
    error = err == EEXIST ? path + ": exists (give --force to replace it)"
                          : path + ": cannot write (" + ErrnoText(err) + ")";
    return false;
  }
  if (!opt.noReplace || ::access(tmp.Name(), F_OK) != 0) tmp.Keep();
  return true;
}

bool MakeOutputFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    ErrLine(dir.c_str(), ": cannot create the output folder: ", (ec ? ec.message() : std::string("not a folder")).c_str());
    return false;
  }
  return true;
}

bool WriteStdout(const std::string& bytes, std::string& error) {
  std::lock_guard<std::mutex> lock(g_outLock);
  g_stdoutUsed = true;
  if (g_stdoutFailed) {
    error = "standard output: write error";
    return false;
  }
  int err = 0;
  if (!WriteAll(1, bytes.data(), bytes.size(), err)) {
    g_stdoutFailed = true;
    error = "standard output: write error (" + ErrnoText(err) + ")";
    return false;
  }
  return true;
}

namespace {

// Whether standard output took everything: std::cout flushed, then the
// descriptor closed (where a network file system reports late errors).
bool FinishStdout() {
  std::cout.flush();
  if (!std::cout) {
    ErrLine("standard output: write error");
    return false;
  }
  if (g_stdoutFailed) return false;
  if (::close(1) != 0 && errno != EBADF) {
    const int err = errno;
    char buf[256];
    ErrLine("standard output: write error (", strerror_r(err, buf, sizeof buf), ")");
    return false;
  }
  return true;
}

struct Slot {
  std::atomic<bool> done{false};
  PageStatus status = kPageOk;
  std::string bytes;
  std::string error;
  const char* fixedError = nullptr;  // when the message itself could not be made
};

}  // namespace

int RunPages(const std::vector<std::string>& inputs, const OutputOptions& out, const BatchOptions& batch,
             const PageFn& fn) {
  g_quiet = out.quiet;
  const size_t n = inputs.size();
  if (n == 0) {
    ErrLine("no pages given");
    return kExitUsage;
  }
  const bool toStdout = out.outDir.empty() && (out.file.empty() || out.file == "-");
  if (!out.file.empty() && out.file != "-" && n > 1) {
    ErrLine("-o names one output file but ", std::to_string(n).c_str(), " pages were given; use --out-dir");
    return kExitUsage;
  }
  size_t stdins = 0;
  for (const std::string& in : inputs) stdins += in == "-";
  if (stdins > 1) {
    ErrLine("standard input ('-') can be read only once");
    return kExitUsage;
  }

  // Destinations, each named once.
  std::vector<std::string> dest(n);
  if (!out.outDir.empty()) {
    if (!MakeOutputFolder(out.outDir)) return kExitUsage;
    const std::string ext = batch.extension.empty() ? FormatExtension(out.format) : batch.extension;
    std::map<std::string, size_t> taken;
    int clashes = 0;
    for (size_t i = 0; i < n; ++i) {
      dest[i] = (fs::path(out.outDir) / (Stem(inputs[i]) + ext)).string();
      auto [it, fresh] = taken.emplace(dest[i], i);
      if (!fresh) {
        ErrLine(inputs[it->second].c_str(), (" and " + inputs[i] + " would both be written to ").c_str(),
                dest[i].c_str());
        ++clashes;
      }
    }
    if (clashes > 0) {
      ErrLine("no page analysed: rename the inputs or give them separate --out-dir runs");
      return kExitUsage;
    }
  } else if (!toStdout) {
    dest[0] = out.file;
  }

  std::vector<Slot> slots(n);
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::atomic<size_t> failedSoFar{0};
  std::atomic<bool> stop{false};
  std::mutex flushLock;
  size_t flushed = 0;  // pages before this one are written and reported
  const bool progress = !out.quiet && n > 1 && ::isatty(2);
  const auto start = std::chrono::steady_clock::now();
  auto lastProgress = start - std::chrono::seconds(1);

  // The page function's message names its file; the fixed ones do not.
  auto report = [&](Slot& s, const std::string& input) {
    if (s.status == kPageOk) return;
    if (s.fixedError != nullptr) {
      ErrLine(input == "-" ? "standard input" : input.c_str(), ": ", s.fixedError);
    } else {
      ErrLine(s.error.c_str());
    }
  };
  // Writes finished pages in input order (standard output) and names
  // failures in input order; called with flushLock held.
  auto flushReady = [&] {
    while (flushed < n && slots[flushed].done.load()) {
      Slot& s = slots[flushed];
      if (s.status == kPageOk && toStdout) {
        std::string err;
        if (!WriteStdout(s.bytes, err)) {
          s.status = kPageFailed;
          s.error = std::move(err);
          stop = true;
        }
      }
      if (s.status != kPageOk) ++failedSoFar;
      report(s, inputs[flushed]);
      std::string().swap(s.bytes);
      ++flushed;
    }
  };
  auto showProgress = [&](bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastProgress < std::chrono::milliseconds(100)) return;
    lastProgress = now;
    const size_t d = finished.load();
    const double secs = std::chrono::duration<double>(now - start).count();
    const double rate = secs > 0 ? d / secs : 0;
    char line[200];
    const int len = std::snprintf(line, sizeof line, "\r\033[K%zu/%zu pages, %zu failed, %.1f pages/s, %.0f s left", d,
                                  n, failedSoFar.load(), rate, rate > 0 ? (n - d) / rate : 0.0);
    std::lock_guard<std::mutex> lock(g_errLock);
    RawWrite(2, line, static_cast<size_t>(len > 0 ? std::min<int>(len, sizeof line - 1) : 0));
    g_progressShown = true;
  };

  auto runOne = [&](size_t i) {
    Slot& s = slots[i];
    try {
      PageTask task;
      task.input = inputs[i];
      task.index = i;
      task.manyToStream = toStdout && n > 1;
      TakeMemoryRanOut();
      s.status = fn(task, s.bytes, s.error);
      if (TakeMemoryRanOut()) {
        // Whatever the page made, it made short of memory: not written.
        s.status = kPageFailed;
        s.fixedError = "out of memory";
      }
      if (s.status == kPageOk && !toStdout) {
        if (!WriteFileAtomic(dest[i], s.bytes, s.error)) s.status = kPageFailed;
        std::string().swap(s.bytes);
      }
      if (s.status != kPageOk && s.error.empty() && s.fixedError == nullptr) s.fixedError = "failed";
    } catch (const std::bad_alloc&) {
      s.status = kPageFailed;
      s.fixedError = "out of memory";
    } catch (const std::exception& e) {
      s.status = kPageFailed;
      try {
        s.error = e.what();
      } catch (...) {
        s.fixedError = "failed (and out of memory)";
      }
    } catch (...) {
      s.status = kPageFailed;
      s.fixedError = "failed";
    }
    if (s.status != kPageOk) std::string().swap(s.bytes);
    s.done = true;
    ++finished;
  };
  auto work = [&] {
    for (size_t i = next++; i < n; i = next++) {
      if (stop) {
        slots[i].status = kPageFailed;
        slots[i].fixedError = "not analysed: standard output failed";
        slots[i].done = true;
        ++finished;
      } else {
        runOne(i);
      }
      std::lock_guard<std::mutex> lock(flushLock);
      try {
        flushReady();
        if (progress) showProgress(false);
      } catch (...) {
        // Only the progress text can fail here; the pages are reported below.
      }
    }
  };

  const int jobs = static_cast<int>(std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(std::max(batch.jobs, 1)), n)));
  std::vector<std::thread> pool;
  for (int j = 1; j < jobs; ++j) {
    try {
      pool.emplace_back(work);
    } catch (...) {
      break;  // fewer threads then
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  {
    std::lock_guard<std::mutex> lock(flushLock);
    flushReady();
  }
  if (progress) {
    std::lock_guard<std::mutex> lock(g_errLock);
    if (g_progressShown.exchange(false)) RawWrite(2, "\r\033[K", 4);
  }

  size_t failed = 0;
  int worst = kPageOk;
  for (const Slot& s : slots) {
    if (s.status != kPageOk) ++failed;
    worst = std::max<int>(worst, s.status);
  }
  if (!out.quiet && (n > 1 || failed > 0)) {
    char line[200];
    std::snprintf(line, sizeof line, "%zu page%s, %zu %s, %zu failed", n, n == 1 ? "" : "s", n - failed,
                  batch.verb.c_str(), failed);
    ErrLine(line);
  }
  return worst == kPageOk ? kExitOk : worst == kBadInput ? kExitUsage : kExitFailed;
}

int RunApp(CLI::App& app, int argc, char** argv) {
  int rc = kExitOk;
  try {
    try {
      app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
      // A command that ran from its callback and left with its status.
      app.exit(e);
      return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
      // Help and --version are "errors" of code 0; every other parse error
      // is a usage error, whatever CLI11's own number for it.
      const int code = app.exit(e);
      std::cout.flush();
      return code == 0 ? kExitOk : kExitUsage;
    }
    rc = kExitUsage;
    const Registered* chosen = nullptr;
    for (const Registered& r : Commands()) {
      if (r.cmd->parsed()) chosen = &r;  // the innermost parsed one comes last
    }
    if (chosen == nullptr) {
      rc = kExitOk;  // a command that ran from its own callback
    } else {
      rc = chosen->run();
    }
  } catch (const std::bad_alloc&) {
    ErrLine("out of memory");
    rc = kExitFailed;
  } catch (const std::exception& e) {
    ErrLine(e.what());
    rc = kExitFailed;
  } catch (...) {
    ErrLine("unexpected failure");
    rc = kExitFailed;
  }
  if (!FinishStdout() && rc == kExitOk) rc = kExitFailed;
  return rc;
}

}  // namespace pstool
