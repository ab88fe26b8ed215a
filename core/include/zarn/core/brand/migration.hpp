#pragma once
// The brand schema upgrade chain: steps that bring a brand document from an older schema
// version to the one this build understands. A chain is immutable once built; the process-wide
// chain is built once and may then be read from any thread without locks.
//
// This build ships no steps (every stored brand is at kBrandSchemaBase), so the process-wide
// chain only accepts the base version and refuses any other. The chain is kept, and tested with
// steps of its own, for documents of later schema versions: each adds one step to the built-in
// list.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zarn/json/error.hpp"
#include "zarn/json/value.hpp"

namespace zarn::core {

// The oldest brand schema version any chain knows, and the one this build understands.
inline constexpr std::string_view kBrandSchemaBase = "zarn-brand/0.1";

// One upgrade step. `apply` rewrites the document in place and returns the reason on failure;
// it need not touch `schemaVersion`, which the chain rewrites after each step.
struct MigrationStep {
  std::string from;
  std::string to;
  std::function<std::expected<void, std::string>(json::Value&)> apply;
};

// A step list that does not form a chain.
struct ChainError {
  // A step whose `from` equals its `to`.
  struct SelfLoop {
    std::string version;
    std::size_t index = 0;
  };
  // A step whose `from` is not the version the steps before it reached.
  struct Discontinuous {
    std::string expected;
    std::string found;
    std::size_t index = 0;
  };

  std::variant<SelfLoop, Discontinuous> kind;

  // "migration step 0 goes from \"a\" to itself",
  // "migration step 1 starts at \"c\", expected \"b\"".
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::vector<std::string> causes() const { return {}; }
  // The variant and its fields: "SelfLoop { version: \"a\", index: 0 }".
  [[nodiscard]] std::string debug() const;
};

// Failure to bring a document to the chain's current version.
struct BrandMigrationError {
  struct MissingSchemaVersion {};
  struct UnknownVersion {
    std::string found;
    std::string known;
  };
  struct StepFailed {
    std::string from;
    std::string to;
    std::string reason;
  };

  std::variant<MissingSchemaVersion, UnknownVersion, StepFailed> kind;

  // "document has no schemaVersion",
  // "unknown schema version \"x\"; this build understands \"zarn-brand/0.1\"",
  // "migration \"a\" -> \"b\" failed: {reason}".
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::vector<std::string> causes() const { return {}; }
};

class MigrationChain {
 public:
  // Validates the steps in order: a self loop is reported before a break in the chain.
  [[nodiscard]] static std::expected<MigrationChain, ChainError> create(
      std::vector<MigrationStep> steps);

  // The `to` of the last step, or the base when there are no steps.
  [[nodiscard]] const std::string& current_version() const;
  [[nodiscard]] const std::string& base() const { return base_; }
  [[nodiscard]] const std::vector<MigrationStep>& steps() const { return steps_; }

  // Brings the document to current_version(). Only the top-level "schemaVersion" decides where
  // the upgrade starts; each step then rewrites it and, when "meta" is an object, meta's copy.
  [[nodiscard]] std::expected<json::Value, BrandMigrationError> upgrade(json::Value document) const;

 private:
  MigrationChain(std::vector<MigrationStep> steps, std::string base)
      : steps_(std::move(steps)), base_(std::move(base)) {}

  std::vector<MigrationStep> steps_;
  std::string base_;
};

// Builds a chain from a step list that is part of the program; a ChainError is a bug in the
// program and aborts the process with the error's variant and fields.
[[nodiscard]] MigrationChain build_chain_or_abort(std::vector<MigrationStep> steps);

// The process-wide chain, built from the built-in step list (empty in this build) on first use.
// Thread-safe: a caller that arrives while it is being built waits for it.
[[nodiscard]] const MigrationChain& migration_chain();

// Why a stored current document cannot be read: its text is not one JSON value (the reader's
// error), or it cannot be upgraded.
using BrandReadError = std::variant<json::Error, BrandMigrationError>;

// A brand's current document from its stored text: parsed as one JSON value and upgraded with
// migration_chain() to the schema this build knows.
[[nodiscard]] std::expected<json::Value, BrandReadError> read_brand_document(std::string_view text);

}  // namespace zarn::core
