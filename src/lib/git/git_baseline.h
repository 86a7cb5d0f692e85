// The last committed text of a Markdown file, for the review-changes view.
//
// git_baseline() asks the git program for the file's content in the HEAD commit of the
// repository that holds it. Every reason for not having one (not a Markdown name, the file
// is missing or outside the home folder, no repository, not committed, git missing, git
// failing or hanging, an oversized answer) gives std::nullopt; nothing is logged or thrown.
//
// The call blocks until git has answered; run it off the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// A committed version longer than this many bytes of git output is not returned.
inline constexpr std::size_t kGitBaselineMaxBytes = 52'428'800;  // 50 MiB

// A git run that has not ended after this long is killed and the answer is null.
inline constexpr std::chrono::milliseconds kGitBaselineTimeout{30'000};

struct GitBaselineOptions {
  // The home folder the file must lie in, as given (not resolved). nullopt: no home
  // folder, so no baseline.
  std::optional<std::string> home;
  std::chrono::milliseconds timeout = kGitBaselineTimeout;
  std::size_t max_bytes = kGitBaselineMaxBytes;
};

// HOME from the process environment (nullopt when unset or not valid UTF-8) with the
// default timeout and size limit.
GitBaselineOptions git_baseline_default_options();

std::optional<std::string> git_baseline(const std::string& path);
std::optional<std::string> git_baseline(const std::string& path, const GitBaselineOptions& options);

// UTF-8 decoding that never fails: each maximal invalid subsequence becomes one U+FFFD,
// the same way a browser's TextDecoder does it.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quillora
