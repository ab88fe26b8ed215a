/*
 * Defines the brand tools as ToolRow entries. brand_list reads summaries from the brand
 * repository. The three brand-target tools share brand_target_tool: it reads their arguments from
 * a field table, resolves the brand through the session's revision pinning, and writes
 * {resolvedTarget, result} as indented text. A pick function decides what goes into `result`. The
 * same field tables both read the arguments and give the schema, so names and required flags shown
 * to clients match what is read.
 */
#include "tools/brand_tools.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "tools/arguments.hpp"
#include "tools/resolve_brand.hpp"
#include "tools/result.hpp"
#include "tools/written_documents.hpp"
#include "zarn/db/brand_repository.hpp"
#include "zarn/json/decode.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kBrandListDescription =
    "List Zarn brands, most-recently-updated first. Each entry has id, name, schemaVersion, and "
    "updated. Use the ids with the brand_get_* tools, or with project_list's brand_id filter, to "
    "target a brand.";
constexpr std::string_view kBrandGetFullDescription =
    "Return the full Zarn brand document (identity, tokens, voice, components, examples, "
    "surfaces, assets, rules, meta) as JSON. Pass brand_id to target a specific brand, or omit "
    "it to use the active brand. The response wraps the document in {resolvedTarget, result}. "
    "Use the more specific brand_get_* tools when you only need one section.";
constexpr std::string_view kBrandGetTokensDescription =
    "Return a brand's design tokens as a DTCG (Design Tokens Community Group) tree: colors, "
    "typography, dimensions, etc. Pass brand_id to target a specific brand, or omit it to use "
    "the active brand. This is the section to read when generating code that must use the "
    "brand's exact colors and fonts.";
constexpr std::string_view kBrandGetComponentDescription =
    "Return a single component definition from a brand by its id (e.g. \"button\", \"card\", or "
    "an x-prefixed custom id). Pass brand_id to target a specific brand, or omit it to use the "
    "active brand. The result is null when the brand declares no component with that id.";

// The first two sentences are also the component tool's refresh help.
constexpr std::string_view kRefreshHelp =
    "Re-read the brand at its latest revision and pin the session to it. By default a session "
    "is pinned to the revision it first read, so a brand edit mid-generation cannot silently "
    "give you two different versions of the brand. Pass true when "
    "resolvedTarget.brandHeadRevision is ahead of brandRevision and you want the newer one.";
// This is the length of the first two sentences of kRefreshHelp. The static_assert below checks at
// compile time that the cut ends on the second sentence, so changing the help text without
// changing this number fails the build.
constexpr std::size_t kShortRefreshHelpSize = 222;
static_assert(kRefreshHelp.substr(0, kShortRefreshHelpSize).ends_with("versions of the brand."));

// Both fields are optional, so an empty object reads as the defaults: no brand_id, meaning the
// active brand, and refresh false.
constexpr std::array<ArgumentField<BrandTargetArgs>, 2> kBrandTargetFields{{
    {"brand_id", false,
     json::read_member<&BrandTargetArgs::brand_id, json::read_optional<json::read_string>>,
     "string",
     "Brand id to act on (e.g. \"acme\"). Omit to use the brand of the project the user "
     "currently has open. Call brand_list to discover ids."},
    {"refresh", false, json::read_member<&BrandTargetArgs::refresh, json::read_bool>, "boolean",
     kRefreshHelp},
}};

// Only `id` is required. The refresh help is cut to its first two sentences, which drops the
// advice about brandHeadRevision.
constexpr std::array<ArgumentField<ComponentArgs>, 3> kComponentFields{{
    {"id", true, json::read_member<&ComponentArgs::id, json::read_string>, "string",
     "Component id: a recognised ComponentId or an x-prefixed custom id."},
    {"brand_id", false,
     json::read_member<&ComponentArgs::brand_id, json::read_optional<json::read_string>>, "string",
     "Brand id to look up in. Omit to use the active brand."},
    {"refresh", false, json::read_member<&ComponentArgs::refresh, json::read_bool>, "boolean",
     kRefreshHelp.substr(0, kShortRefreshHelpSize)},
}};

// The member `key` of `value`, or nullptr when it is not an object or lacks it.
const json::Value* member(const json::Value* value, std::string_view key) {
  // A nullptr input passes straight through, so nested calls such as member(member(doc, a), b)
  // give nullptr when either level is missing.
  return value != nullptr ? value->find(key) : nullptr;
}

// `part`, or null when it is missing.
void write_part(const json::Value* part, json::Writer& out) {
  // A missing part is written as JSON null, so `result` is always present.
  if (part == nullptr) {
    out.value(json::Value());
  } else {
    out.value(*part);
  }
}

// {"id", "name", "schemaVersion", "updated"}, in this order.
json::Value summary_json(const db::BrandSummary& row) {
  json::Object out;
  out.append_unchecked("id", row.id);
  out.append_unchecked("name", row.name);
  out.append_unchecked("schemaVersion", row.schema_version);
  out.append_unchecked("updated", row.updated);
  return out;
}

boost::asio::awaitable<ToolOutcome> list_brands(ToolContext context, json::Value) {
  // A repository error ends the call as a failed tool result that carries its message, not as a
  // JSON-RPC error.
  auto rows = co_await context.brands->list_brands();
  if (!rows) co_return std::unexpected(ToolError::failed(rows.error().message()));
  json::Array list;
  // Entries keep the order in which list_brands returns them.
  list.reserve(rows->size());
  for (const db::BrandSummary& row : *rows) list.push_back(summary_json(row));
  co_return plain_result(std::move(list));
}

// What each brand-target tool returns of the served brand, given its arguments, written as the
// member `result`.
void whole_document(const BrandTargetArgs&, const ToolContext& context, const ResolvedBrand& brand,
                    json::Writer& out) {
  // A snapshot is decoded anew for each call, so only the current document's text is kept.
  if (context.written_brands != nullptr && brand.serves_head()) {
    // When the head revision is served and written_brands is set, the document's text comes from
    // written_brands instead of being written again. Otherwise the document value is written here.
    out.raw(context.written_brands->member_text(brand.brand_id, brand.document));
  } else {
    out.value(*brand.document);
  }
}

void tokens(const BrandTargetArgs&, const ToolContext&, const ResolvedBrand& brand,
            json::Writer& out) {
  // Gives null both when the document has no `tokens` member and when the document is not an
  // object.
  write_part(member(brand.document.get(), "tokens"), out);
}

void component(const ComponentArgs& args, const ToolContext&, const ResolvedBrand& brand,
               json::Writer& out) {
  // The id is matched as an exact member key of `components`; for example, id "button" with no
  // such member gives null.
  write_part(member(member(brand.document.get(), "components"), args.id), out);
}

// Reads `Args`, resolves the brand they name and answers {resolvedTarget, result: pick(...)},
// written from the served document, which may be shared with other calls and stays as it is.
// An argument error comes before any pinning.
template <class Args,
          void (*pick)(const Args&, const ToolContext&, const ResolvedBrand&, json::Writer&)>
boost::asio::awaitable<ToolOutcome> brand_target_tool(ToolContext context, json::Value arguments) {
  auto args = Args::from_arguments(std::move(arguments));
  if (!args) co_return std::unexpected(std::move(args).error());
  // brand_id is moved into resolve_brand; after this, the pick functions read only `id` from args
  // and never brand_id.
  auto resolved = co_await resolve_brand(context.brands, context.session, std::move(args->brand_id),
                                         args->refresh);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());
  std::string text;
  // The whole reply is written into one string and returned as json::Written, so
  // CallToolResult::from_value takes it without writing it again.
  json::Writer out(text, json::Writer::Style::kIndented);
  out.object_begin();
  out.key("resolvedTarget");
  out.value(resolved->to_json());
  out.key("result");
  // pick writes exactly one value after the key `result`, which keeps the object well formed
  // before object_end.
  pick(*args, context, *resolved, out);
  out.object_end();
  co_return json::Written(std::move(text));
}

}  // namespace

std::expected<BrandTargetArgs, ToolError> BrandTargetArgs::from_arguments(json::Value&& arguments) {
  // Null means the request gave no arguments, so both defaults apply. ComponentArgs has no such
  // case because its `id` is required.
  if (arguments.is_null()) return BrandTargetArgs{};
  return read_arguments(std::move(arguments), "BrandTargetArgs", kBrandTargetFields);
}

json::Value BrandTargetArgs::schema() { return arguments_schema(kBrandTargetFields); }

std::expected<ComponentArgs, ToolError> ComponentArgs::from_arguments(json::Value&& arguments) {
  return read_arguments(std::move(arguments), "ComponentArgs", kComponentFields);
}

json::Value ComponentArgs::schema() { return arguments_schema(kComponentFields); }

// brand_list is given no_arguments_schema, and list_brands ignores whatever arguments it receives.
constexpr ToolRow kBrandList{"brand_list", kBrandListDescription, no_arguments_schema, list_brands};
// brand_get_full and brand_get_tokens share BrandTargetArgs and its schema; they differ only in
// the pick function.
constexpr ToolRow kBrandGetFull{"brand_get_full", kBrandGetFullDescription, BrandTargetArgs::schema,
                                brand_target_tool<BrandTargetArgs, whole_document>};
constexpr ToolRow kBrandGetTokens{"brand_get_tokens", kBrandGetTokensDescription,
                                  BrandTargetArgs::schema,
                                  brand_target_tool<BrandTargetArgs, tokens>};
constexpr ToolRow kBrandGetComponent{"brand_get_component", kBrandGetComponentDescription,
                                     ComponentArgs::schema,
                                     brand_target_tool<ComponentArgs, component>};

}  // namespace zarn::mcp
