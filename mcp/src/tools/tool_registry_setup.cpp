#include "tools/tool_registry_setup.hpp"

#include <utility>

#include "tools/brand_tools.hpp"
#include "tools/canvas_tools.hpp"
#include "tools/project_tools.hpp"
#include "tools/skill_tools.hpp"

namespace zarn::mcp {

ToolRegistry build_tool_registry(std::shared_ptr<db::BrandRepository> brands,
                                 std::shared_ptr<db::ProjectRepository> projects,
                                 std::shared_ptr<SessionState> session) {
  ToolRegistry tools;
  // The registry orders tools by name; registration follows the order of the tool families.
  tools.register_tool(std::make_shared<BrandGetFull>(brands, session));
  tools.register_tool(std::make_shared<BrandGetTokens>(brands, session));
  tools.register_tool(std::make_shared<BrandGetComponent>(brands, session));
  tools.register_tool(std::make_shared<BrandList>(brands));

  tools.register_tool(std::make_shared<ProjectGetInfo>(projects, session));
  tools.register_tool(std::make_shared<ProjectGetDirectory>(projects, session));
  tools.register_tool(std::make_shared<ProjectList>(projects));
  tools.register_tool(std::make_shared<CanvasListFiles>(projects, session));
  tools.register_tool(std::make_shared<SkillsIndex>());
  tools.register_tool(std::make_shared<GetSkill>());

  return tools;
}

}  // namespace zarn::mcp
