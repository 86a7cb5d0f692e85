// The git baseline: which file may be asked about, the two git runs, and decoding.
//
// Git is run as a child process with an argument vector (no shell), stdin from /dev/null,
// stderr thrown away and stdout collected up to a size limit. The runs only read the
// repository, but a repository's own configuration can name programs that git would start
// on its behalf; a Markdown reader must not run those just because a file was opened, so
// each run switches them off (see git_command below).
#include "git/git_baseline.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "glib/gobject_ptr.h"

namespace quillora {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the code point starting at `i` of a valid UTF-8 text; returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Trims White_Space at both ends of a valid UTF-8 text.
std::string trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    const std::size_t len = decode_at(s, begin, cp);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    decode_at(s, start, cp);
    if (!is_white_space(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

bool has_markdown_suffix(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  auto ends_with = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with(".md") || ends_with(".markdown");
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// Symbolic links followed, "." and ".." removed; nullopt when any part does not exist or
// cannot be entered.
std::optional<std::string> canonical_path(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Path components, without the empty ones between repeated or trailing slashes and
// without ".".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = slash + 1;
  }
  return parts;
}

// Whether `prefix` is a leading run of whole components of `path` (both absolute).
bool starts_with_components(std::string_view path, std::string_view prefix) {
  if (path.empty() || path[0] != '/' || prefix.empty() || prefix[0] != '/') return false;
  const auto p = components(path);
  const auto q = components(prefix);
  if (q.size() > p.size()) return false;
  for (std::size_t k = 0; k < q.size(); ++k)
    if (p[k] != q[k]) return false;
  return true;
}

// The path of `path` below `top`, components joined with "/"; nullopt when `path` is not
// strictly below `top`. Both are canonical. A backslash is an ordinary character in a file
// name here, not a separator, so it is kept as it is.
std::optional<std::string> relative_path(std::string_view path, std::string_view top) {
  if (!starts_with_components(path, top)) return std::nullopt;
  const auto p = components(path);
  const auto q = components(top);
  if (p.size() == q.size()) return std::nullopt;
  std::string rel;
  for (std::size_t k = q.size(); k < p.size(); ++k) {
    if (!rel.empty()) rel += '/';
    rel += p[k];
  }
  return rel;
}

// ---- running git -------------------------------------------------------------------------

// Makes a private main context the thread's default for the lifetime of the guard, so the
// child's asynchronous callbacks are dispatched only by our own loop below.
class ThreadDefaultContext {
 public:
  ThreadDefaultContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_.get()); }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_.get()); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;
  GMainContext* get() const { return context_.get(); }

 private:
  GMainContextPtr context_;
};

// One child process being read. Lives on the stack of run_git, which iterates the context
// until neither the read nor the wait has a callback outstanding.
struct ChildRun {
  GSubprocess* process = nullptr;
  GInputStream* out = nullptr;
  GCancellable* cancellable = nullptr;
  std::size_t max_bytes = 0;
  std::string output;
  bool reading = true;
  bool waiting = true;
  bool failed = false;
  bool succeeded = false;
  char buffer[64 * 1024];

  // Stops everything still running: the child is killed and pending operations return.
  void abort() {
    failed = true;
    g_subprocess_force_exit(process);
    g_cancellable_cancel(cancellable);
  }
};

void read_next(ChildRun* run);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<ChildRun*>(data);
  g_autoptr(GError) error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n <= 0) {
    if (n < 0 && !run->failed) run->abort();
    run->reading = false;
    return;
  }
  // Stop reading as soon as the output is over the limit rather than buffering the rest.
  if (run->output.size() + static_cast<std::size_t>(n) > run->max_bytes) {
    run->abort();
    run->reading = false;
    return;
  }
  run->output.append(run->buffer, static_cast<std::size_t>(n));
  read_next(run);
}

void read_next(ChildRun* run) {
  g_input_stream_read_async(run->out, run->buffer, sizeof run->buffer, G_PRIORITY_DEFAULT, run->cancellable,
                            on_read, run);
}

void on_exit(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<ChildRun*>(data);
  g_autoptr(GError) error = nullptr;
  auto* process = G_SUBPROCESS(source);
  if (g_subprocess_wait_finish(process, result, &error))
    run->succeeded = g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0;
  run->waiting = false;
}

gboolean on_timeout(gpointer data) {
  static_cast<ChildRun*>(data)->abort();
  return G_SOURCE_REMOVE;
}

// Runs git with `args` and returns its standard output when it ends with status 0 within
// the time limit and the output is at most `max_bytes` long.
std::optional<std::string> run_git(const std::vector<std::string>& args, const GitBaselineOptions& options) {
  ThreadDefaultContext context;

  // A fresh launcher copies the current environment, so `git` is looked up through the
  // current PATH.
  g_autoptr(GSubprocessLauncher) launcher =
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_set_stdin_file_path(launcher, "/dev/null");
  // A repository can name a remote whose "transport" is a command (ext::) and, in a partial
  // clone, git fetches a missing blob from it while showing it. Allowing no transport at
  // all keeps these read-only runs from reaching out anywhere.
  g_subprocess_launcher_setenv(launcher, "GIT_ALLOW_PROTOCOL", "", TRUE);
  g_subprocess_launcher_setenv(launcher, "GIT_NO_LAZY_FETCH", "1", TRUE);

  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  if (!process) return std::nullopt;

  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  auto run = std::make_unique<ChildRun>();
  run->process = process;
  run->out = g_subprocess_get_stdout_pipe(process);
  run->cancellable = cancellable;
  run->max_bytes = options.max_bytes;

  GSourcePtr timer(
      g_timeout_source_new(static_cast<guint>(std::max<long long>(0, options.timeout.count()))));
  g_source_set_callback(timer.get(), on_timeout, run.get(), nullptr);
  g_source_attach(timer.get(), context.get());

  read_next(run.get());
  g_subprocess_wait_async(process, cancellable, on_exit, run.get());
  while (run->reading || run->waiting) g_main_context_iteration(context.get(), TRUE);

  if (run->failed || !run->succeeded) return std::nullopt;
  return std::move(run->output);
}

// The common start of both runs. `-c core.fsmonitor=false`: a repository's configuration
// may name a file-system monitor program that git starts whenever it reads the index.
std::vector<std::string> git_command(const std::string& folder) {
  return {"git", "-c", "core.fsmonitor=false", "-C", folder};
}

std::optional<std::string> baseline(const std::string& path, const GitBaselineOptions& options) {
  if (!has_markdown_suffix(path)) return std::nullopt;
  // A name with a NUL byte would be cut short by the file system calls and name another file.
  if (path.find('\0') != std::string::npos) return std::nullopt;

  const auto file = canonical_path(path);
  if (!file) return std::nullopt;

  // An empty or relative HOME is no home folder: it would otherwise contain every path.
  if (!options.home || !starts_with_components(*file, *options.home)) return std::nullopt;

  const std::string folder = file->substr(0, file->rfind('/'));
  auto args = git_command(folder.empty() ? "/" : folder);
  args.insert(args.end(), {"rev-parse", "--show-toplevel"});
  const auto toplevel_output = run_git(args, options);
  if (!toplevel_output) return std::nullopt;

  const auto top = canonical_path(trim_white_space(decode_utf8_lossy(*toplevel_output)));
  if (!top) return std::nullopt;
  const auto rel = relative_path(*file, *top);
  if (!rel) return std::nullopt;

  args = git_command(*top);
  // Plain blob content; no textconv filter configured by the repository is run.
  args.insert(args.end(), {"show", "--no-textconv", "HEAD:" + decode_utf8_lossy(*rel)});
  const auto content = run_git(args, options);
  if (!content) return std::nullopt;
  return decode_utf8_lossy(*content);
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;  // no overlong forms
      if (b == 0xED) upper = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;  // no overlong forms
      if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      append_utf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++got;
    }
    if (got == need)
      out.append(bytes.substr(i, j - i));
    else
      append_utf8(out, kReplacement);  // the maximal invalid part i..j-1, resumed at j
    i = j;
  }
  return out;
}

GitBaselineOptions git_baseline_default_options() {
  GitBaselineOptions options;
  const char* home = g_getenv("HOME");
  if (home && g_utf8_validate(home, -1, nullptr)) options.home = home;
  return options;
}

std::optional<std::string> git_baseline(const std::string& path, const GitBaselineOptions& options) {
  try {
    return baseline(path, options);
  } catch (...) {
    return std::nullopt;  // out of memory: no baseline rather than an escaping exception
  }
}

std::optional<std::string> git_baseline(const std::string& path) {
  try {
    return baseline(path, git_baseline_default_options());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quillora
