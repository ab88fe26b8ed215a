#pragma once
// The four brand tools: brand_list, and brand_get_full, brand_get_tokens and brand_get_component,
// which resolve one brand (with revision pinning) and return all of its document, its tokens or
// one component. They only read; each holds its shared handles and nothing mutable.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "tools/session_state.hpp"
#include "zarn/db/brand_repository.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// The arguments of brand_get_full and brand_get_tokens: null, an object, or the array
// [brand_id, refresh].
struct BrandTargetArgs {
  std::optional<std::string> brand_id;  // none: the active brand
  bool refresh = false;

  // Fails with ToolError::InvalidArguments and the reader's text ("invalid type: null, expected
  // a boolean").
  [[nodiscard]] static std::expected<BrandTargetArgs, ToolError> from_arguments(
      json::Value&& arguments);
  [[nodiscard]] static json::Value schema();

  friend bool operator==(const BrandTargetArgs&, const BrandTargetArgs&) = default;
};

// The arguments of brand_get_component: an object, or the array [id, brand_id, refresh]. Null
// is refused like any other value that is neither.
struct ComponentArgs {
  std::string id;
  std::optional<std::string> brand_id;  // none: the active brand
  bool refresh = false;

  [[nodiscard]] static std::expected<ComponentArgs, ToolError> from_arguments(
      json::Value&& arguments);
  [[nodiscard]] static json::Value schema();

  friend bool operator==(const ComponentArgs&, const ComponentArgs&) = default;
};

class BrandList final : public Tool {
 public:
  explicit BrandList(std::shared_ptr<const db::BrandRepository> brands)
      : brands_(std::move(brands)) {}

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  // Any arguments are accepted and ignored.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;

 private:
  std::shared_ptr<const db::BrandRepository> brands_;
};

// The tools that resolve one brand share their handles.
class BrandTargetTool : public Tool {
 public:
  BrandTargetTool(std::shared_ptr<const db::BrandRepository> brands,
                  std::shared_ptr<SessionState> session)
      : brands_(std::move(brands)), session_(std::move(session)) {}

 protected:
  std::shared_ptr<const db::BrandRepository> brands_;
  std::shared_ptr<SessionState> session_;
};

class BrandGetFull final : public BrandTargetTool {
 public:
  using BrandTargetTool::BrandTargetTool;

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  // {resolvedTarget, result: the served document}.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

class BrandGetTokens final : public BrandTargetTool {
 public:
  using BrandTargetTool::BrandTargetTool;

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  // {resolvedTarget, result: the document's `tokens`, or null}.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

class BrandGetComponent final : public BrandTargetTool {
 public:
  using BrandTargetTool::BrandTargetTool;

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  // {resolvedTarget, result: `components` member named exactly by `id`, or null}.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

}  // namespace zarn::mcp
