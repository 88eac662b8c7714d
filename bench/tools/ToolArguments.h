// The command line of a benchmark tool, read the same way by all of them: options "--name VALUE"
// first, then the words (a mode, paths, numbers), and after a bare "--" a command of its own.
// RunTool turns a command line that does not fit into the tool's usage text and exit status 2,
// and any other failure into "tool: message" and exit status 1.
#pragma once

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qvtl::bench {

// A command line that does not fit the tool's usage.
class UsageError : public std::runtime_error {
 public:
  UsageError() : std::runtime_error("usage") {}
};

class ToolArguments {
 public:
  // `knownOptions`: the option names the tool takes, without their "--"; any other is a usage error.
  ToolArguments(int argc, char** argv, std::initializer_list<std::string_view> knownOptions = {}) {
    int i = 1;
    for (; i < argc && std::string_view(argv[i]).starts_with("--"); i += 2) {
      const std::string_view name = std::string_view(argv[i]).substr(2);
      if (name.empty()) {
        command_.assign(argv + i + 1, argv + argc);
        return;
      }
      if (i + 1 >= argc || !IsOneOf(name, knownOptions)) throw UsageError();
      options_.emplace_back(name, argv[i + 1]);
    }
    for (; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--") throw UsageError();  // words come after the options
      words_.emplace_back(argv[i]);
    }
  }

  // The value of the option given last under `name`, if any.
  std::optional<std::string> Option(std::string_view name) const {
    for (auto it = options_.rbegin(); it != options_.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    return std::nullopt;
  }
  std::string Text(std::string_view name, std::string fallback) const {
    return Option(name).value_or(std::move(fallback));
  }
  // A number option, the whole value read as a number of type T.
  template <class T>
  T Number(std::string_view name, T fallback) const {
    const std::optional<std::string> text = Option(name);
    return text ? NumberOf<T>(*text) : fallback;
  }

  const std::vector<std::string>& Words() const { return words_; }
  // The words after "--": a command line to run; empty when there was no "--".
  const std::vector<std::string>& Command() const { return command_; }

  template <class T>
  static T NumberOf(const std::string& text) {
    T number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) throw UsageError();
    return number;
  }

 private:
  static bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view known : names) {
      if (name == known) return true;
    }
    return false;
  }

  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> words_;
  std::vector<std::string> command_;
};

// Runs a tool's main: a UsageError prints `usage`, any other failure "name: message".
template <class Main>
int RunTool(const char* name, const char* usage, Main main) {
  try {
    return main();
  } catch (const UsageError&) {
    std::fputs(usage, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}

}  // namespace qvtl::bench
