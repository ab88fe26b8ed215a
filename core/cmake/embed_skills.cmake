# Writes a C++ source holding every core/skills/web-design/<name>/SKILL.md as SKILL_SOURCES, in
# ascending name order, each text embedded exactly as on disk. Run by zarn_embed_files
# (cmake/embed_files.cmake) with DIRECTORY the web-design folder and FILES its <name>/SKILL.md.
cmake_minimum_required(VERSION 3.25)
include("${ZARN_EMBED_FILES}")

# In name order: "a/SKILL.md" sorts after "a-b/SKILL.md", but "a" before "a-b".
zarn_embedded_file_list(files)
set(names "")
foreach(file IN LISTS files)
  if(NOT file MATCHES "^([^/]+)/SKILL\\.md$")
    message(FATAL_ERROR "not a skill document: ${file}")
  endif()
  list(APPEND names "${CMAKE_MATCH_1}")
endforeach()
list(SORT names)

set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS names)
  zarn_embedded_array(array size "kSkill${index}" "${DIRECTORY}/${name}/SKILL.md"
                      "web-design/${name}/SKILL.md")
  string(APPEND arrays "${array}")
  string(APPEND entries
    "    {\"web-design/${name}\", std::string_view(kSkill${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  set(table "}  // namespace

std::span<const SkillSource> skill_sources() { return {}; }")
else()
  set(table "constexpr SkillSource SKILL_SOURCES[] = {
${entries}};

}  // namespace

std::span<const SkillSource> skill_sources() { return SKILL_SOURCES; }")
endif()

zarn_write_generated("${OUTPUT}" "// Generated from core/skills/web-design by embed_skills.cmake; do not edit.
#include <string_view>

#include \"zarn/core/skills/embedded_skills.hpp\"

namespace zarn::core {
namespace {

${arrays}${table}

}  // namespace zarn::core
")
