/*
 * Builds the registry of a serve run from one fixed table of ToolRow pointers. Every tool is
 * wrapped in its own TableTool, and all of them share one ToolContext holding the two
 * repositories, the session and a single WrittenDocuments object.
 */
#include "tools/tool_registry_setup.hpp"

#include <array>
#include <utility>

#include "tools/brand_tools.hpp"
#include "tools/canvas_tools.hpp"
#include "tools/project_tools.hpp"
#include "tools/skill_tools.hpp"
#include "tools/tool_table.hpp"
#include "tools/written_documents.hpp"

namespace zarn::mcp {

namespace {

// The registry orders tools by name; registration follows the order of the tool families.
constexpr std::array<const ToolRow*, 10> kTools{
    &kBrandGetFull,        &kBrandGetTokens, &kBrandGetComponent, &kBrandList,   &kProjectGetInfo,
    &kProjectGetDirectory, &kProjectList,    &kCanvasListFiles,   &kSkillsIndex, &kGetSkill,
};

}  // namespace

ToolRegistry build_tool_registry(std::shared_ptr<db::BrandRepository> brands,
                                 std::shared_ptr<db::ProjectRepository> projects,
                                 std::shared_ptr<SessionState> session) {
  // One WrittenDocuments is made here and reaches every tool through its copy of the context.
  const ToolContext context{std::move(brands), std::move(projects), std::move(session),
                            std::make_shared<WrittenDocuments>()};
  ToolRegistry tools;
  // A new tool is registered only once its row is added to kTools, with the array size raised to
  // match.
  for (const ToolRow* row : kTools) tools.register_tool(std::make_shared<TableTool>(*row, context));
  return tools;
}

}  // namespace zarn::mcp
