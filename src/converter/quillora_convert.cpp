// quillora-convert: converts one DOCX, XLSX or HTML file to Markdown through the same entry
// the reader's convert_to_markdown command uses. See usage() for the options and the exit
// statuses, which let scripts tell an unsupported kind, an unreadable input, a failed
// conversion and an unwritable output apart.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert.h"
#include "quillora/version.h"
#include "services/safe_write.h"

namespace {

enum Exit : int {
  kOk = 0,
  kUnreadable = 1,
  kUsage = 2,
  kUnsupported = 3,
  kConversionFailed = 4,
  kNotWritten = 5,
};

constexpr const char* kUsageLine = "usage: quillora-convert [--kind KIND] [-o FILE] INPUT";

void print_help() {
  std::cout << kUsageLine << "\n\n"
            << "Converts a Word (.docx), Excel (.xlsx) or HTML file to Markdown.\n\n"
            << "  INPUT             the file to convert; - reads standard input (needs --kind)\n"
            << "  -k, --kind KIND   docx, xlsx, html or htm; by default the input's extension\n"
            << "  -o, --output FILE write the Markdown to FILE instead of standard output (- is\n"
            << "                    standard output); FILE is replaced whole, or left as it was\n"
            << "                    when anything fails\n"
            << "  -h, --help        print this help and exit\n"
            << "      --version     print the version and exit\n\n"
            << "Exit status:\n"
            << "  0  converted\n"
            << "  1  the input cannot be read\n"
            << "  2  wrong usage\n"
            << "  3  the kind is not supported\n"
            << "  4  the conversion failed (a damaged or unusual document)\n"
            << "  5  the output cannot be written\n";
}

int usage_error(const std::string& message) {
  std::cerr << "quillora-convert: " << message << "\n" << kUsageLine << "\n";
  return kUsage;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string extension_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return ascii_lower(path.substr(dot + 1));
}

// The kinds convert_to_markdown dispatches on (see convert.h).
bool is_supported(const std::string& kind) {
  const std::string k = ascii_lower(kind);
  return k == "docx" || k == "xlsx" || k == "html" || k == "htm";
}

// Reads the whole stream, but stops one byte past the converter's size limit: the converter
// then refuses the input as too large, and a endless stream cannot exhaust memory.
bool read_stream(FILE* file, std::string& bytes) {
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
    bytes.append(buf, n);
    if (bytes.size() > quillora::kMaxConvertBodyBytes) return true;
  }
  return !std::ferror(file);
}

struct Options {
  std::optional<std::string> input, kind, output;
};

// Parses the arguments; returns an exit status when the work ends here.
std::optional<int> parse(int argc, char** argv, Options& o) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      const std::string prefix = std::string(name) + "=";
      if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
      if (++i < argc) return std::string(argv[i]);
      return std::nullopt;
    };
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_done = true;
      } else if (arg == "-h" || arg == "--help") {
        print_help();
        return kOk;
      } else if (arg == "--version") {
        std::cout << "quillora-convert " << quillora::kVersion << "\n";
        return kOk;
      } else if (arg == "-k" || arg == "--kind" || arg.rfind("--kind=", 0) == 0) {
        o.kind = value("--kind");
        if (!o.kind || o.kind->empty()) return usage_error("--kind needs a value");
      } else if (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0) {
        o.output = value("--output");
        if (!o.output || o.output->empty()) return usage_error("--output needs a file name");
        if (*o.output == "-") o.output.reset();  // standard output, as without -o
      } else {
        return usage_error("unknown option " + arg);
      }
    } else if (!o.input) {
      o.input = arg;
    } else {
      return usage_error("only one input at a time");
    }
  }
  if (!o.input) return usage_error("no input named");
  if (*o.input == "-" && !o.kind) return usage_error("reading standard input needs --kind");
  if (!o.kind) o.kind = extension_of(*o.input);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const auto status = parse(argc, argv, o)) return *status;

  if (!is_supported(*o.kind)) {
    std::cerr << "Unsupported format: ." << ascii_lower(*o.kind) << "\n";
    return kUnsupported;
  }

  std::string bytes;
  if (*o.input == "-") {
    if (!read_stream(stdin, bytes)) {
      std::cerr << "Cannot read standard input\n";
      return kUnreadable;
    }
  } else {
    // Only regular files: a folder or a device would make the read fail half-way (or never end).
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*o.input, ec)) {
      std::cerr << "Cannot read " << *o.input << ": not a regular file\n";
      return kUnreadable;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(o.input->c_str(), "rb"), &std::fclose);
    if (!file || !read_stream(file.get(), bytes)) {
      std::cerr << "Cannot read " << *o.input << "\n";
      return kUnreadable;
    }
  }

  const quillora::ConvertOutcome outcome = quillora::convert_request(bytes, true, o.kind);
  if (!outcome.ok) {
    std::cerr << outcome.text << "\n";
    return kConversionFailed;
  }
  if (o.output) {
    std::error_code ec;
    const std::string target = std::filesystem::absolute(*o.output, ec).lexically_normal().string();
    if (ec) {
      std::cerr << "Cannot write " << *o.output << ": " << ec.message() << "\n";
      return kNotWritten;
    }
    if (const auto failure = quillora::write_file_atomically(target, outcome.text)) {
      std::cerr << *failure << "\n";
      return kNotWritten;
    }
    return kOk;
  }
  std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::cerr << "Cannot write standard output\n";
    return kNotWritten;
  }
  return kOk;
}
