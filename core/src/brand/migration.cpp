#include "zarn/core/brand/migration.hpp"

#include <string>
#include <utility>

#include "zarn/base/check.hpp"
#include "zarn/base/debug_quote.hpp"
#include "zarn/json/reader.hpp"

namespace zarn::core {

using base::debug_quoted;

namespace {

// The steps that ship with this build, oldest first. None yet: every stored brand is at the
// base version, so the chain brings nothing up and only refuses versions it does not know. The
// chain and its step loop stay for the documents of later schema versions: a new version is
// one step appended here.
std::vector<MigrationStep> builtin_steps() { return {}; }

// Sets `key` to `value`: an existing member keeps its place, a new one goes last.
void set_schema_version(json::Object& object, const std::string& version) {
  object.set("schemaVersion", json::Value(version));
}

}  // namespace

std::string ChainError::message() const {
  if (const auto* e = std::get_if<SelfLoop>(&kind)) {
    return "migration step " + std::to_string(e->index) + " goes from " + debug_quoted(e->version) +
           " to itself";
  }
  const auto& e = std::get<Discontinuous>(kind);
  return "migration step " + std::to_string(e.index) + " starts at " + debug_quoted(e.found) +
         ", expected " + debug_quoted(e.expected);
}

std::string ChainError::debug() const {
  if (const auto* e = std::get_if<SelfLoop>(&kind)) {
    return "SelfLoop { version: " + debug_quoted(e->version) +
           ", index: " + std::to_string(e->index) + " }";
  }
  const auto& e = std::get<Discontinuous>(kind);
  return "Discontinuous { expected: " + debug_quoted(e.expected) +
         ", found: " + debug_quoted(e.found) + ", index: " + std::to_string(e.index) + " }";
}

std::string BrandMigrationError::message() const {
  if (std::holds_alternative<MissingSchemaVersion>(kind)) return "document has no schemaVersion";
  if (const auto* e = std::get_if<UnknownVersion>(&kind)) {
    return "unknown schema version " + debug_quoted(e->found) + "; this build understands " +
           debug_quoted(e->known);
  }
  const auto& e = std::get<StepFailed>(kind);
  return "migration " + debug_quoted(e.from) + " -> " + debug_quoted(e.to) + " failed: " + e.reason;
}

std::expected<MigrationChain, ChainError> MigrationChain::create(std::vector<MigrationStep> steps) {
  std::string expected(kBrandSchemaBase);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const MigrationStep& step = steps[index];
    if (step.from == step.to) {
      return std::unexpected(ChainError{ChainError::SelfLoop{step.from, index}});
    }
    if (step.from != expected) {
      return std::unexpected(ChainError{ChainError::Discontinuous{expected, step.from, index}});
    }
    expected = step.to;
  }
  return MigrationChain(std::move(steps), std::string(kBrandSchemaBase));
}

const std::string& MigrationChain::current_version() const {
  return steps_.empty() ? base_ : steps_.back().to;
}

std::expected<json::Value, BrandMigrationError> MigrationChain::upgrade(
    json::Value document) const {
  const json::Value* tag = document.find("schemaVersion");
  if (tag == nullptr || !tag->is_string()) {
    return std::unexpected(BrandMigrationError{BrandMigrationError::MissingSchemaVersion{}});
  }
  const std::string& version = tag->as_string();
  const std::string& current = current_version();
  if (version == current) return document;

  std::size_t first = 0;
  while (first < steps_.size() && steps_[first].from != version) ++first;
  if (first == steps_.size()) {
    return std::unexpected(
        BrandMigrationError{BrandMigrationError::UnknownVersion{version, current}});
  }

  for (std::size_t i = first; i < steps_.size(); ++i) {
    const MigrationStep& step = steps_[i];
    if (auto applied = step.apply(document); !applied) {
      return std::unexpected(BrandMigrationError{
          BrandMigrationError::StepFailed{step.from, step.to, std::move(applied.error())}});
    }
    // A step may have replaced the document wholesale; rewrite only what is still an object.
    if (json::Object* object = document.if_object()) {
      set_schema_version(*object, step.to);
      if (json::Value* meta = object->find("meta")) {
        if (json::Object* meta_object = meta->if_object()) {
          set_schema_version(*meta_object, step.to);
        }
      }
    }
  }
  return document;
}

MigrationChain build_chain_or_abort(std::vector<MigrationStep> steps) {
  auto chain = MigrationChain::create(std::move(steps));
  if (!chain) {
    ZARN_PANIC("invalid brand migration chain: " + chain.error().debug());
  }
  return std::move(*chain);
}

const MigrationChain& migration_chain() {
  // A function-local static is initialised once, and concurrent first callers wait for it.
  static const MigrationChain chain = build_chain_or_abort(builtin_steps());
  return chain;
}

std::expected<json::Value, BrandReadError> read_brand_document(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(BrandReadError(std::move(document).error()));
  auto upgraded = migration_chain().upgrade(std::move(*document));
  if (!upgraded) return std::unexpected(BrandReadError(std::move(upgraded).error()));
  return std::move(*upgraded);
}

}  // namespace zarn::core
