// Project::from_json on any bytes: no sanitizer report, and a project it reads, written by
// to_json in either text form, reads back as the same project.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zarn/base/check.hpp"
#include "zarn/core/project/project.hpp"
#include "zarn/json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto project = core::Project::from_json(text);
  if (!project) {
    ZARN_CHECK(project.error().line != 0, "a reading error without a position");
    return 0;
  }
  const json::Value written = project->to_json();
  for (const std::string& again : {json::to_compact(written), json::to_indented(written)}) {
    const auto reread = core::Project::from_json(again);
    ZARN_CHECK(reread.has_value(), "a written project does not read back");
    ZARN_CHECK(*reread == *project, "a written project reads back as another project");
  }
  return 0;
}
