/*
 * Resolves which brand a tool reads and which revision of it to serve. resolve_brand takes the id
 * from the call or from the session's active brand, reads the brand's head once and then consults
 * the session's pins. A refresh re-pins to the head; otherwise the first read pins the head and
 * later reads keep that earlier pin. When the pin lags the head, the stored snapshot of the pinned
 * revision is served, falling back to the head if the snapshot cannot be loaded.
 * ResolvedBrand::to_json reports both revisions and adds a note when they differ.
 */
#include "tools/resolve_brand.hpp"

#include <string_view>
#include <utility>

namespace zarn::mcp {

namespace {

constexpr std::string_view kNoActiveBrand =
    "no brand_id supplied and no active brand; pass brand_id (see brand_list) or open a "
    "project/brand in Zarn";

// identity.name when the document is an object whose identity is an object with a string name.
json::Value brand_name(const json::Value& document) {
  // A missing identity or name, or a name that is not a string, gives a JSON null brandName
  // instead of failing the call.
  const json::Value* identity = document.find("identity");
  if (identity == nullptr) return json::Value();
  const json::Value* name = identity->find("name");
  if (name == nullptr || !name->is_string()) return json::Value();
  return *name;
}

}  // namespace

std::string revision_note(std::int64_t served, std::int64_t head) {
  std::string note = "This session is pinned to revision ";
  note += std::to_string(served);
  note += " so your output stays coherent; the brand has since been edited to revision ";
  note += std::to_string(head);
  note += ". Pass refresh: true to re-read at the latest revision.";
  return note;
}

json::Value ResolvedBrand::to_json() const {
  json::Object out;
  out.append_unchecked("brandId", brand_id);
  // document is dereferenced without a check; resolve_brand sets it on every path that returns
  // success.
  out.append_unchecked("brandName", brand_name(*document));
  out.append_unchecked("source", source_name(source));
  out.append_unchecked("brandRevision", served_revision);
  out.append_unchecked("brandHeadRevision", head_revision);
  // Only a head ahead of the served revision earns the note: for example, served 3 and head 5 adds
  // a revisionNote naming both numbers.
  if (head_revision > served_revision) {
    out.append_unchecked("revisionNote", revision_note(served_revision, head_revision));
  }
  return out;
}

boost::asio::awaitable<std::expected<ResolvedBrand, ToolError>> resolve_brand(
    std::shared_ptr<const db::BrandRepository> brands, std::shared_ptr<SessionState> session,
    std::optional<std::string> brand_id, bool refresh) {
  ResolvedBrand resolved;
  if (brand_id) {
    resolved.brand_id = std::move(*brand_id);
    resolved.source = TargetSource::kArgument;
  } else {
    std::optional<std::string> active = session->active_brand_id();
    // With no id from either place, the call ends before any database read or pin.
    if (!active) co_return std::unexpected(ToolError::failed(std::string(kNoActiveBrand)));
    resolved.brand_id = std::move(*active);
    resolved.source = TargetSource::kActive;
  }

  // The head and the current document come from one read, so that a desktop edit in between
  // cannot pair one revision with another's document.
  auto head = co_await brands->load_brand_head(resolved.brand_id);
  if (!head) co_return std::unexpected(ToolError::failed(head.error().message()));
  resolved.head_revision = head->revision;

  // The starting point is the head; with refresh, that head is pinned and served, overwriting any
  // older pin.
  std::int64_t pinned = resolved.head_revision;
  if (refresh) {
    session->pin_revision(resolved.brand_id, resolved.head_revision);
  } else {
    // pinned_or_pin keeps an existing pin: a brand pinned at 3 whose head is now 5 returns 3,
    // while a first read pins 5 and returns it.
    pinned = session->pinned_or_pin(resolved.brand_id, resolved.head_revision);
  }

  // Only a pin lower than the head loads a snapshot; in every other case the current document from
  // the head read is served.
  if (pinned < resolved.head_revision) {
    auto snapshot = co_await brands->load_brand_revision(resolved.brand_id, pinned);
    if (snapshot) {
      resolved.document = std::make_shared<const db::BrandDocument>(std::move(*snapshot));
      resolved.served_revision = pinned;
      co_return resolved;
    }
    // The snapshot is gone or unreadable: serve the head and pin it instead, silently.
    session->pin_revision(resolved.brand_id, resolved.head_revision);
  }

  // The head read carries the current document as its own expected, so the revision can load while
  // the document does not; that failure is reported here.
  if (!head->current) co_return std::unexpected(ToolError::failed(head->current.error().message()));
  resolved.document = std::move(*head->current);
  resolved.served_revision = resolved.head_revision;
  co_return resolved;
}

}  // namespace zarn::mcp
