/*
 * Parses a command line against constant OptionDef/CommandDef tables and renders help and usage
 * text from those same tables. A single-use Parser first reads and validates the top-level
 * options. It then hands the next positional argument to a matching subcommand, which is read and
 * validated in turn, or to the built-in `help` command. Each option occurrence goes through
 * `take`, which fetches the option's value, checks it by kind and records a Given at the option's
 * table index. Help and version requests, like usage errors, become a CliExit that carries the
 * text, stream and status; nothing here writes output itself.
 */
#include "main/cli_parser.hpp"

#include <algorithm>
#include <utility>

#include "zarn/base/utf8.hpp"

namespace zarn::mcp {

namespace {

// This name is only listed and recognised for commands that have subcommands.
constexpr std::string_view kHelpCommandName = "help";
constexpr std::string_view kHelpCommandAbout =
    "Print this message or the help of the given subcommand(s)";
constexpr std::string_view kHelpCommandArgHelp = "Print help for the subcommand(s)";

// ---- Rendering --------------------------------------------------------------------------------

// "--brand-id <ID>", "--stdio".
std::string option_display(const OptionDef& option) {
  // Short names never appear here; render_help adds them separately.
  std::string out = "--";
  out += option.long_name;
  if (!option.value_name.empty()) {
    out += " <";
    out += option.value_name;
    out += ">";
  }
  return out;
}

// For the serve table this gives "<--stdio|--http <ADDR>>", with members in table order.
std::string group_display(const CommandDef& command, std::string_view group) {
  std::string out = "<";
  bool first = true;
  for (const OptionDef& option : command.options) {
    if (option.group != group) continue;
    if (!first) out += "|";
    out += option_display(option);
    first = false;
  }
  out += ">";
  return out;
}

// The required groups of `command`, each once, in the order their first members appear.
std::vector<std::string_view> required_groups(const CommandDef& command) {
  // Any non-empty group counts as required; a group's name is kept only the first time it is seen.
  std::vector<std::string_view> groups;
  for (const OptionDef& option : command.options) {
    if (!option.group.empty() &&
        std::find(groups.begin(), groups.end(), option.group) == groups.end()) {
      groups.push_back(option.group);
    }
  }
  return groups;
}

// `path` is the program name, followed by the subcommand's name for a subcommand.
std::string usage_line(const CommandDef& command, std::string_view path) {
  std::string out = "Usage: ";
  out += path;
  // Only options that are neither required nor grouped, help and version included, earn
  // "[OPTIONS]". For serve the result is "Usage: zarn-mcp serve [OPTIONS] --brand-id <ID>
  // --project-id <ID> <--stdio|--http <ADDR>>".
  bool any_optional =
      std::any_of(command.options.begin(), command.options.end(),
                  [](const OptionDef& o) { return !o.required && o.group.empty(); });
  if (any_optional) out += " [OPTIONS]";
  for (const OptionDef& option : command.options) {
    if (option.required) out += " " + option_display(option);
  }
  for (std::string_view group : required_groups(command))
    out += " " + group_display(command, group);
  if (!command.subcommands.empty()) out += " [COMMAND]";
  return out;
}

std::string help_usage_line(std::string_view program) {
  return "Usage: " + std::string(program) + " help [COMMAND]...";
}

// Appends entries as two aligned columns: two spaces, the left text padded to the widest, two
// spaces, the help text.
void append_entries(std::string& out,
                    const std::vector<std::pair<std::string, std::string_view>>& entries) {
  std::size_t width = 0;
  for (const auto& entry : entries) width = std::max(width, entry.first.size());
  for (const auto& [left, help] : entries) {
    out += "  ";
    out += left;
    // Pads to the widest left text plus two spaces. Example: with "serve" (5) and "help" (4),
    // "help" is followed by 5 − 4 + 2 = 3 spaces.
    out.append(width - left.size() + 2, ' ');
    out += help;
    out += '\n';
  }
}

std::string render_help(const CommandDef& command, std::string_view path, bool long_view) {
  // A command without `long_about` gets the short view even for `--help`, and the options'
  // `long_help` texts are then ignored too.
  bool use_long = long_view && !command.long_about.empty();
  std::string out(use_long ? command.long_about : command.about);
  out += "\n\n";
  out += usage_line(command, path);
  out += '\n';
  if (!command.subcommands.empty()) {
    std::vector<std::pair<std::string, std::string_view>> entries;
    for (const CommandDef* sub : command.subcommands) {
      entries.emplace_back(std::string(sub->name), sub->about);
    }
    // `help` is listed after the real subcommands, matching run, which only tries it once no real
    // subcommand matched.
    entries.emplace_back(std::string(kHelpCommandName), kHelpCommandAbout);
    out += "\nCommands:\n";
    append_entries(out, entries);
  }
  // When any option has a short name, the others are indented by four spaces, the width of "-h, ",
  // so the long names line up.
  bool any_short = std::any_of(command.options.begin(), command.options.end(),
                               [](const OptionDef& o) { return o.short_name != 0; });
  std::vector<std::pair<std::string, std::string_view>> entries;
  for (const OptionDef& option : command.options) {
    std::string left;
    if (option.short_name != 0) {
      left = std::string("-") + option.short_name + ", ";
    } else if (any_short) {
      left = "    ";
    }
    left += option_display(option);
    bool long_text = use_long && !option.long_help.empty();
    entries.emplace_back(std::move(left), long_text ? option.long_help : option.help);
  }
  out += "\nOptions:\n";
  append_entries(out, entries);
  return out;
}

// This is the text for "help help".
std::string render_help_command_help(std::string_view program) {
  std::string out(kHelpCommandAbout);
  out += "\n\n";
  out += help_usage_line(program);
  out += "\n\nArguments:\n";
  append_entries(out, {{"[COMMAND]...", kHelpCommandArgHelp}});
  return out;
}

CliExit print(std::string text) { return CliExit{CliExit::Stream::kStdout, std::move(text), 0}; }

CliExit usage_error(std::string_view reason, std::string_view usage) {
  std::string text = "error: ";
  text += reason;
  text += "\n\n";
  text += usage;
  text += "\n\nFor more information, try '--help'.\n";
  return CliExit{CliExit::Stream::kStderr, std::move(text), 2};
}

// Argument bytes go through to_lossy_utf8 before they are quoted into error text.
std::string quote(std::string_view bytes) { return "'" + base::to_lossy_utf8(bytes) + "'"; }

std::string unexpected_argument(std::string_view argument) {
  return "unexpected argument " + quote(argument) + " found";
}

// ---- Parsing ----------------------------------------------------------------------------------

bool looks_like_option(std::string_view argument) {
  // A lone "-" is not an option, so it can be a value. An argument such as "-1" counts as an
  // option, so a value that starts with '-' must be given inline, as in "--opt=-1".
  return argument.size() > 1 && argument.front() == '-';
}

// Length of the character that starts `text`, for naming an unknown short option.
std::size_t first_character_length(std::string_view text) {
  auto lead = static_cast<unsigned char>(text.front());
  // The lead byte gives the length: below 0x80 it is 1, from 0xF0 it is 4, from 0xE0 it is 3, from
  // 0xC0 it is 2, and a continuation byte counts as 1. The length is clamped to what remains, and
  // an invalid sequence falls back to one byte. For "-é" the whole two-byte character is shown.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  length = std::min(length, text.size());
  return base::is_valid_utf8(text.substr(0, length)) ? length : 1;
}

class Parser {
 public:
  // Keeps references to the tables and the argument span, and the results hold views into both, so
  // both must outlive it.
  Parser(const CommandDef& top, std::span<const std::string> args, std::string_view default_name)
      : top_(top), args_(args), default_name_(default_name) {
    std::string_view path = args.empty() ? default_name : std::string_view(args.front());
    std::size_t slash = path.rfind('/');
    // Keeps only the file name, so "/usr/bin/zarn-mcp" becomes "zarn-mcp". A path ending in '/'
    // leaves it empty, and default_name is used instead.
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    program_ = base::to_lossy_utf8(path.empty() ? default_name : path);
  }

  std::variant<ParsedCommandLine, CliExit> run() {
    // Starts at 1 because args[0] is the program's path.
    std::size_t pos = 1;
    ParsedCommandLine parsed;
    // Gives every table index a slot, since matches are indexed by option position.
    parsed.top.resize(top_.options.size());
    if (auto exit = read_options(top_, program_, pos, parsed.top)) return *exit;
    if (auto exit = validate(top_, program_, parsed.top)) return *exit;
    // No positional argument remains, so the result has no subcommand.
    if (pos >= args_.size()) return parsed;

    const std::string& name = args_[pos];
    for (const CommandDef* sub : top_.subcommands) {
      if (name != sub->name) continue;
      std::string path = program_ + " " + std::string(sub->name);
      parsed.subcommand = sub;
      parsed.sub.resize(sub->options.size());
      ++pos;
      // A subcommand without its own subcommands treats any positional argument as an error
      // instead of stopping there.
      if (auto exit = read_options(*sub, path, pos, parsed.sub)) return *exit;
      if (auto exit = validate(*sub, path, parsed.sub)) return *exit;
      return parsed;
    }
    // A real subcommand named "help" would already have matched in the loop above.
    if (!top_.subcommands.empty() && name == kHelpCommandName) return help_command(pos + 1);
    return usage_error("unrecognized subcommand " + quote(name), usage_line(top_, program_));
  }

 private:
  // Reads the options of `command` from `pos` on. Stops at the end or, for a command with
  // subcommands, at the first positional argument, leaving `pos` on it.
  std::optional<CliExit> read_options(const CommandDef& command, std::string_view path,
                                      std::size_t& pos, Matches& matches) {
    while (pos < args_.size()) {
      std::string_view argument = args_[pos];
      // Whatever follows "--" is rejected, even for a command with subcommands, so "zarn-mcp --
      // serve" is an error.
      if (argument == "--") {
        // Everything after "--" is positional, and no command takes positional values.
        ++pos;
        if (pos < args_.size()) {
          return usage_error(unexpected_argument(args_[pos]), usage_line(command, path));
        }
        return std::nullopt;
      }
      if (argument.starts_with("--")) {
        std::string_view name = argument.substr(2);
        std::optional<std::string_view> inline_value;
        // The name is split at the first '='. "--stdio=" gives an empty inline value, which take
        // rejects for a flag.
        if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
          inline_value = name.substr(eq + 1);
          name = name.substr(0, eq);
        }
        std::size_t index = find_long(command, name);
        if (index == command.options.size()) {
          return usage_error(unexpected_argument(argument), usage_line(command, path));
        }
        // Advancing first lets take find the naming argument at pos − 1 and a separate value at
        // pos.
        ++pos;
        if (auto exit = take(command, path, index, false, inline_value, pos, matches)) {
          return exit;
        }
        continue;
      }
      if (looks_like_option(argument)) {
        // Short options may be bundled ("-hV"); a value may follow in the same argument.
        ++pos;
        std::string_view rest = argument.substr(1);
        while (!rest.empty()) {
          // Bundled letters are handled left to right. In "-hV" the help action returns at once,
          // so 'V' is never read.
          std::size_t index = find_short(command, rest.front());
          if (index == command.options.size()) {
            std::string shown = "-" + std::string(rest.substr(0, first_character_length(rest)));
            return usage_error(unexpected_argument(shown), usage_line(command, path));
          }
          rest.remove_prefix(1);
          std::optional<std::string_view> inline_value;
          bool takes_value = command.options[index].kind != ValueKind::kFlag;
          if (takes_value && !rest.empty()) {
            // For an option that takes a value, the rest of the argument is its value, with one
            // leading '=' dropped: "-xVAL" and "-x=VAL" are the same.
            inline_value = rest.starts_with("=") ? rest.substr(1) : rest;
            rest = {};
          }
          if (auto exit = take(command, path, index, true, inline_value, pos, matches)) {
            return exit;
          }
        }
        continue;
      }
      // Returns with pos on the positional argument so that run can treat it as a subcommand name.
      if (!command.subcommands.empty()) return std::nullopt;
      return usage_error(unexpected_argument(argument), usage_line(command, path));
    }
    return std::nullopt;
  }

  static std::size_t find_long(const CommandDef& command, std::string_view name) {
    for (std::size_t i = 0; i < command.options.size(); ++i) {
      if (command.options[i].long_name == name) return i;
    }
    return command.options.size();
  }

  static std::size_t find_short(const CommandDef& command, char name) {
    for (std::size_t i = 0; i < command.options.size(); ++i) {
      // The non-zero check stops an option without a short name from matching a NUL byte in an
      // argument.
      if (command.options[i].short_name != 0 && command.options[i].short_name == name) return i;
    }
    return command.options.size();
  }

  // Acts on one occurrence of option `index`; a value not given inline is the next argument
  // unless that looks like an option itself.
  std::optional<CliExit> take(const CommandDef& command, std::string_view path, std::size_t index,
                              bool as_short, std::optional<std::string_view> inline_value,
                              std::size_t& pos, Matches& matches) {
    const OptionDef& option = command.options[index];
    // The caller has already advanced pos past the argument that named the option.
    std::size_t position = pos - 1;
    std::string usage = usage_line(command, path);
    std::string shown = "'" + option_display(option) + "'";
    // Only "--flag=..." reaches this, because short flags never receive an inline value.
    if (option.kind == ValueKind::kFlag && inline_value) {
      return usage_error("unexpected value " + quote(*inline_value) + " for '--" +
                             std::string(option.long_name) + "' found; no more were expected",
                         usage);
    }
    // Help and version act before any value or duplicate check. A short `-h` gets the short view
    // and `--help` the long view.
    switch (option.action) {
      case Action::kHelp:
        return print(render_help(command, path, !as_short));
      case Action::kVersion:
        // Uses default_name_, not the program's file name, so a renamed binary still prints
        // "zarn-mcp 0.2.0".
        return print(std::string(default_name_) + " " + std::string(top_.version) + "\n");
      case Action::kStore:
        break;
    }
    std::string_view value;
    if (option.kind != ValueKind::kFlag) {
      if (inline_value) {
        value = *inline_value;
      } else if (pos < args_.size() && !looks_like_option(args_[pos])) {
        value = args_[pos++];
      } else {
        return usage_error("a value is required for " + shown + " but none was supplied", usage);
      }
    }
    // Checked after the value is consumed, so the second occurrence of an option reports the
    // duplicate.
    if (matches[index]) {
      return usage_error("the argument " + shown + " cannot be used multiple times", usage);
    }
    Given given{position, std::string(value), std::nullopt};
    switch (option.kind) {
      case ValueKind::kFlag:
        break;
      case ValueKind::kPath:
        // An empty path names no file; taking it would leave the choice to whatever opens it.
        if (value.empty()) {
          return usage_error("a value is required for " + shown + " but none was supplied", usage);
        }
        break;
      case ValueKind::kText:
        if (!base::is_valid_utf8(value)) {
          return usage_error(
              "invalid value " + quote(value) + " for " + shown + ": invalid UTF-8 was detected",
              usage);
        }
        break;
      case ValueKind::kSocketAddress:
        given.address = parse_socket_address(value);
        if (!given.address) {
          return usage_error(
              "invalid value " + quote(value) + " for " + shown + ": invalid socket address syntax",
              usage);
        }
        break;
    }
    // Recorded only after every check has passed, so a failed occurrence leaves its slot empty.
    matches[index] = std::move(given);
    return std::nullopt;
  }

  // Checks the rules between options once all are read: first a conflict within an exclusive
  // group, then every missing required option and group, listed together.
  static std::optional<CliExit> validate(const CommandDef& command, std::string_view path,
                                         const Matches& matches) {
    std::string usage = usage_line(command, path);
    std::vector<std::string> missing;
    for (const OptionDef& option : command.options) {
      // The option's table index comes from its address, which works because the options span is
      // contiguous.
      if (option.required && !matches[&option - command.options.data()]) {
        missing.push_back(option_display(option));
      }
    }
    for (std::string_view group : required_groups(command)) {
      std::vector<std::pair<std::size_t, const OptionDef*>> given;
      for (std::size_t i = 0; i < command.options.size(); ++i) {
        if (command.options[i].group == group && matches[i]) {
          given.emplace_back(matches[i]->position, &command.options[i]);
        }
      }
      // The first member given is the one that cannot be used with a later one.
      std::sort(given.begin(), given.end());
      if (given.size() > 1) {
        return usage_error("the argument '" + option_display(*given[0].second) +
                               "' cannot be used with '" + option_display(*given[1].second) + "'",
                           usage);
      }
      // A group with no member given is listed by its display form, after the missing single
      // options.
      if (given.empty()) missing.push_back(group_display(command, group));
    }
    if (missing.empty()) return std::nullopt;
    std::string reason = "the following required arguments were not provided:";
    for (const std::string& name : missing) reason += "\n  " + name;
    return usage_error(reason, usage);
  }

  // `help [COMMAND]...`: the top level's long help, or the help of the named command.
  std::variant<ParsedCommandLine, CliExit> help_command(std::size_t pos) {
    std::string usage = help_usage_line(program_);
    std::vector<std::string_view> names;
    for (; pos < args_.size(); ++pos) {
      // "--" is skipped wherever it appears among the names.
      if (args_[pos] == "--") continue;
      if (looks_like_option(args_[pos])) return usage_error(unexpected_argument(args_[pos]), usage);
      names.push_back(args_[pos]);
    }
    // A bare "zarn-mcp help" prints the top command's long help.
    if (names.empty()) return print(render_help(top_, program_, true));
    if (names.size() > 1) {
      // Only one name is accepted, and the second one is reported as unrecognised.
      return usage_error("unrecognized subcommand " + quote(names[1]), usage);
    }
    for (const CommandDef* sub : top_.subcommands) {
      if (names[0] == sub->name) {
        return print(render_help(*sub, program_ + " " + std::string(sub->name), true));
      }
    }
    if (names[0] == kHelpCommandName) return print(render_help_command_help(program_));
    return usage_error("unrecognized subcommand " + quote(names[0]), usage);
  }

  const CommandDef& top_;
  std::span<const std::string> args_;
  // Used for the version line, while program_ names the program in usage and help lines.
  std::string_view default_name_;
  std::string program_;
};

}  // namespace

// ParsedCommandLine::subcommand points into `top`'s tables, which must outlive the result; the
// option values are owned strings.
std::variant<ParsedCommandLine, CliExit> parse_with_tables(const CommandDef& top,
                                                           std::span<const std::string> args,
                                                           std::string_view default_name) {
  return Parser(top, args, default_name).run();
}

}  // namespace zarn::mcp
