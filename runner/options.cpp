/*
 * Turns the argument list and a few environment variables into RunOptions, shown help or an error
 * text. The work is done in two passes: scan_arguments files each word under its table entry or
 * among the free words, then derive_options interprets what was found. Splitting them lets help
 * win over bad values while a malformed command line still wins over help. Errors on the command
 * line travel back as strings, whereas a malformed seed variable raises a failure. The Scan passed
 * between the two is indexed like the option table, so it must be sized from that table before it
 * is asked anything.
 */
#include "runner/options.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "runner/failure/failure.hpp"
#include "runner/help_text.hpp"
#include "runner/option_table.hpp"
#include "runner/text/integer.hpp"
#include "runner/text/utf8.hpp"

namespace runner {

namespace {

// The table entry named `name`: a one-byte name is a short name, a longer one a long name.
std::optional<std::size_t> find_option(std::string_view name) {
    // The index returned here also selects the entry's list in Scan::uses, so both must follow the
    // same table order.
    const auto table = option_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The empty checks matter for entries lacking one of the names. An argument such as --=x
        // yields an empty name, which would otherwise match the entry for Z, whose long name is
        // empty. Because length alone decides the kind of name, --q finds the same entry as -q.
        const bool found = name.size() == 1 ? table[i].short_name != '\0' && table[i].short_name == name[0]
                                            : !table[i].long_name.empty() && table[i].long_name == name;
        if (found) return i;
    }
    return std::nullopt;
}

// What the scan of the command line found: the uses of each table entry (one
// value per use, empty for a flag) and the free words.
struct Scan {
    // Runs parallel to option_table(). It is empty until scan_arguments sizes it, and the lookups
    // below index it without a check.
    std::vector<std::vector<std::string>> uses;
    std::vector<std::string> free_words;

    // Only names from the table are asked for.
    const std::vector<std::string>& of(std::string_view name) const { return uses[find_option(name).value()]; }
    bool given(std::string_view name) const { return !of(name).empty(); }
    // Taking the first value is enough for single-use options, because scan_arguments has already
    // rejected repeated ones. For a repeatable option, of() gives the full list.
    std::optional<std::string> value(std::string_view name) const {
        const auto& values = of(name);
        if (values.empty()) return std::nullopt;
        return values.front();
    }
};

std::string quoted_name(std::string_view name) { return "'" + std::string(name) + "'"; }

// Records one use of the option at `index`, written as `name`. A value option
// without an attached value takes the next argument, whatever it is.
std::optional<std::string> record_use(Scan& scan, std::size_t index, std::string_view name,
                                      std::optional<std::string_view> attached,
                                      const std::vector<std::string>& arguments, std::size_t& next) {
    if (option_table()[index].kind == OptionKind::Flag) {
        // Any attached value is refused for a flag, even an empty one, so --list= is an error.
        if (attached) return "Option " + quoted_name(name) + " does not take an argument";
        // A flag stores an empty string per use. The length of the list then counts the uses,
        // which both given() and the repetition check rely on.
        scan.uses[index].emplace_back();
        return std::nullopt;
    }
    // An attached value may be empty: --logfile= records an empty path rather than reporting a
    // missing argument.
    if (attached) {
        scan.uses[index].emplace_back(*attached);
    } else if (next + 1 < arguments.size()) {
        // Advancing next consumes the following argument, so the loop in scan_arguments does not
        // see it again. With --skip -- the two dashes become the filter and do not end the
        // options.
        scan.uses[index].push_back(arguments[++next]);
    } else {
        return "Argument to option " + quoted_name(name) + " missing";
    }
    return std::nullopt;
}

// Handles one argument whose leading two dashes are already removed.
std::optional<std::string> scan_long(Scan& scan, std::string_view body, const std::vector<std::string>& arguments,
                                     std::size_t& next) {
    // Only the first equals sign separates name and value, so --skip=a=b gives the name skip and
    // the value a=b. Without one, npos makes substr take the whole body as the name.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);
    const auto index = find_option(name);
    if (!index) return "Unrecognized option: " + quoted_name(name);
    return record_use(scan, *index, name, attached, arguments, next);
}

// A cluster of short options; a value option takes the rest of the cluster as its value.
std::optional<std::string> scan_cluster(Scan& scan, std::string_view cluster, const std::vector<std::string>& arguments,
                                        std::size_t& next) {
    std::size_t pos = 0;
    while (pos < cluster.size()) {
        const std::size_t start = pos;
        // Steps by code point rather than by byte, so that an unknown multi-byte character is
        // quoted whole in the error. The clamp below keeps the position inside the cluster for the
        // following substr calls.
        next_code_point(cluster, pos);
        pos = std::min(pos, cluster.size());
        const std::string_view name = cluster.substr(start, pos - start);
        // A name of several bytes cannot be a short option, and find_option would look it up as a
        // long name, so it is turned away here.
        const auto index = name.size() == 1 ? find_option(name) : std::nullopt;
        if (!index) return "Unrecognized option: " + quoted_name(name);
        std::optional<std::string_view> attached;
        // In -Zunstable-options the value is the text after Z. In -qZ nothing is left after Z, so
        // record_use takes the next argument instead. Moving pos to the end stops the loop from
        // reading the value as more options.
        if (option_table()[*index].kind != OptionKind::Flag && pos < cluster.size()) {
            attached = cluster.substr(pos);
            pos = cluster.size();
        }
        if (auto error = record_use(scan, *index, name, attached, arguments, next)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> scan_arguments(const std::vector<std::string>& arguments, Scan& scan) {
    // Gives each table entry an empty list. This has to happen before anything is recorded or
    // looked up.
    scan.uses.assign(option_table().size(), {});
    // Starts at 1 to pass over the program's name; an empty argument list simply skips the loop.
    for (std::size_t next = 1; next < arguments.size(); ++next) {
        const std::string_view argument = arguments[next];
        // Everything after the two dashes is a free word, even if it starts with a dash.
        if (argument == "--") {
            scan.free_words.insert(scan.free_words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                   arguments.end());
            break;
        }
        // An empty argument and a lone dash count as free words. The length test also guarantees
        // that argument[1] exists below.
        if (argument.size() < 2 || argument.front() != '-') {
            scan.free_words.emplace_back(argument);
            continue;
        }
        auto error = argument[1] == '-' ? scan_long(scan, argument.substr(2), arguments, next)
                                        : scan_cluster(scan, argument.substr(1), arguments, next);
        if (error) return error;
    }
    // Repetitions are judged after the whole scan, in table order.
    const auto table = option_table();
    // Judging repetitions last means that --list --list --bogus reports the unknown option, not
    // the repeated one.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].kind == OptionKind::Repeatable || scan.uses[i].size() < 2) continue;
        // Both spellings of an option share one list, so -q --quiet counts as two uses and is
        // reported under the long name.
        const std::string name =
            table[i].long_name.empty() ? std::string(1, table[i].short_name) : std::string(table[i].long_name);
        return "Option " + quoted_name(name) + " given more than once";
    }
    return std::nullopt;
}

std::string not_admitted(std::string_view name, std::string_view what) {
    return "The \"" + std::string(name) + "\" " + std::string(what) +
           " is only accepted on the nightly compiler with -Z unstable-options";
}

// A switch variable: present with any value other than exactly "0".
bool switched_on(const char* variable) {
    const auto value = platform::environment_variable(variable);
    // Only the exact text 0 switches it off; a value such as 00 or false still switches it on.
    return value && *value != "0";
}

// Fills the fields from a successful scan, in the order the errors are checked.
std::variant<RunOptions, std::string> derive_options(const Scan& scan) {
    RunOptions options;

    bool admitted = false;
    // Settled first because the checks below depend on admitted. The environment variable alone
    // admits nothing: it only permits -Z, which must still be given with the exact value.
    if (const auto z = scan.value("Z")) {
        if (!platform::environment_variable(ADMISSION_VARIABLE))
            return "the option `Z` is only accepted on the nightly compiler";
        if (*z != "unstable-options") return "Unrecognized option to `Z`";
        admitted = true;
    }

    // Checked before any of these flags takes effect. When several are given without admission,
    // the error names the first in this list, not the first on the command line.
    for (const std::string_view flag :
         {"force-run-in-process", "exclude-should-panic", "fail-fast", "report-time", "ensure-time", "shuffle"}) {
        if (scan.given(flag) && !admitted) return not_admitted(flag, "flag");
    }
    options.force_run_in_process = scan.given("force-run-in-process");
    options.exclude_expected_failure = scan.given("exclude-should-panic");
    options.fail_fast = scan.given("fail-fast");
    // Either flag causes the thresholds to be read from the environment; the argument passes on
    // whether --ensure-time was among them.
    if (scan.given("report-time") || scan.given("ensure-time")) {
        options.time_limits = time_limits_from_environment(scan.given("ensure-time"));
    }
    // Without admission the variable is ignored silently, whereas the flag would already have been
    // refused above.
    options.shuffle = scan.given("shuffle") || (admitted && switched_on(SHUFFLE_VARIABLE));

    // The option takes precedence: when it is given, the seed variable is not even read, so a
    // malformed variable cannot disturb the run.
    if (const auto seed = scan.value("shuffle-seed")) {
        if (!admitted) return not_admitted("shuffle-seed", "option");
        const ParsedInteger parsed = parse_unsigned(*seed);
        if (!parsed.value) return "argument for --shuffle-seed must be a number (error: " + parsed.reason + ")";
        options.shuffle_seed = parsed.value;
    } else if (admitted) {
        if (const auto variable = platform::environment_variable(SHUFFLE_SEED_VARIABLE)) {
            const ParsedInteger parsed = parse_unsigned(*variable);
            if (!parsed.value) {
                // A bad variable is not part of the command line, so it is raised as a failure
                // instead of being returned as an error text.
                raise_failure(std::string(SHUFFLE_SEED_VARIABLE) + " is `" + *variable + "`, should be a number.");
            }
            options.shuffle_seed = parsed.value;
        }
    }

    options.exact = scan.given("exact");
    options.list = scan.given("list");
    options.skip = scan.of("skip");
    options.bench = scan.given("bench");
    // Neither flag runs tests, --bench alone drops them, and --bench with --test keeps both.
    options.run_tests = !options.bench || scan.given("test");
    options.logfile = scan.value("logfile");

    const bool include_ignored = scan.given("include-ignored");
    const bool only_ignored = scan.given("ignored");
    // Tested before the selection is chosen, since the expression below would otherwise let
    // --include-ignored win without notice.
    if (include_ignored && only_ignored) return "the options --include-ignored and --ignored are mutually exclusive";
    options.ignored_selection = include_ignored ? IgnoredSelection::Include
                                : only_ignored  ? IgnoredSelection::Only
                                                : IgnoredSelection::Exclude;

    options.filters = scan.free_words;

    // The two spellings are separate table entries, so giving both is not a repetition. The
    // variable can only add to them: setting it to 0 does not undo the option.
    const bool capture_off_given = scan.given("nocapture") || scan.given("no-capture");
    options.no_capture = capture_off_given || switched_on(CAPTURE_OFF_VARIABLE);

    if (const auto threads = scan.value("test-threads")) {
        const ParsedInteger parsed = parse_unsigned(*threads);
        if (!parsed.value) return "argument for --test-threads must be a number > 0 (error: " + parsed.reason + ")";
        // Zero parses as a number, so it needs its own check to keep the promise that test_threads
        // is never 0.
        if (*parsed.value == 0) return "argument for --test-threads must not be 0";
        options.test_threads = static_cast<std::size_t>(*parsed.value);
    }

    // The value auto matches neither assignment and leaves the default in place; the comparison is
    // case-sensitive.
    if (const auto color = scan.value("color")) {
        if (*color == "always") {
            options.color = ColorChoice::Always;
        } else if (*color == "never") {
            options.color = ColorChoice::Never;
        } else if (*color != "auto") {
            return "argument for --color must be auto, always, or never (was " + *color + ")";
        }
    }

    // The quiet flag only sets the starting value, and an explicit format replaces it: -q
    // --format=pretty ends up as Pretty.
    options.format = scan.given("quiet") ? ReportFormat::Terse : ReportFormat::Pretty;
    if (const auto format = scan.value("format")) {
        if (*format == "pretty") {
            options.format = ReportFormat::Pretty;
        } else if (*format == "terse") {
            options.format = ReportFormat::Terse;
        } else if (*format == "json" || *format == "junit") {
            // These two formats need admission, so a valid name can still be refused; an unknown
            // name gets the list of choices instead.
            if (!admitted) return not_admitted(*format, "format");
            options.format = *format == "json" ? ReportFormat::Json : ReportFormat::Junit;
        } else {
            return "argument for --format must be pretty, terse, json or junit (was " + *format + ")";
        }
    }

    options.show_output = scan.given("show-output");
    return options;
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& arguments) {
    Scan scan;
    if (auto error = scan_arguments(arguments, scan)) return std::move(*error);
    // Comes after the scan but before the values are interpreted. So --help --test-threads=0 shows
    // the help, while --help --bogus reports the unknown option.
    if (scan.given("help")) {
        // Help that cannot be written has nowhere better to be reported.
        static_cast<void>(platform::write_stdout(help_text(arguments.empty() ? "..." : arguments.front())));
        return HelpShown{};
    }
    auto derived = derive_options(scan);
    if (auto* error = std::get_if<std::string>(&derived)) return std::move(*error);
    RunOptions& options = std::get<RunOptions>(derived);
    // Reached only when the options are valid, so a rejected command line produces no deprecation
    // warning.
    if (options.logfile) {
        // Left without a line end: whatever is written next continues the line.
        static_cast<void>(platform::write_stderr("warning: `--logfile` is deprecated"));
    }
    // The name is a reference into derived, so without the move the whole structure would be
    // copied into the result.
    return std::move(options);
}

}  // namespace runner
