// The registry: a fixed, ordered table of checks, built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace runner {

enum class CheckKind : std::uint8_t { Unit = 0, Integration = 1, Doc = 2, Unknown = 3 };

// Whether a check passes only by failing, optionally with a text its failure must contain.
struct ExpectedFailure {
    enum class Tag : std::uint8_t { No, Yes, WithText } tag = Tag::No;
    std::string text;  // for WithText

    static ExpectedFailure no() { return {}; }
    static ExpectedFailure yes() { return {Tag::Yes, {}}; }
    static ExpectedFailure with_text(std::string t) { return {Tag::WithText, std::move(t)}; }
};

struct CheckDescriptor {
    std::string name;
    bool ignore = false;
    std::optional<std::string> ignore_message;
    ExpectedFailure expected_failure;
    std::string source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    bool compile_fail = false;
    bool no_run = false;
    CheckKind kind = CheckKind::Unknown;
    // A benchmark rather than a plain check; this program's registry holds none,
    // but the runner and its reports handle them.
    bool is_benchmark = false;
};

// Runs the check: success (nullopt) or an error text. Failures are raised.
using CheckFunction = std::function<std::optional<std::string>()>;

struct CheckEntry {
    CheckDescriptor descriptor;
    CheckFunction function;
};

using Registry = std::span<const CheckEntry>;

}  // namespace runner
