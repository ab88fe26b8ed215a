# Writes a C++ source holding every core/skills/web-design/<name>/SKILL.md as SKILL_SOURCES, in
# ascending name order, each text as byte escapes so it is embedded exactly as on disk.
# Run as: cmake -DSKILLS_DIR=... -DNAMES=a,b,... -DOUTPUT=... -P this-file
# (NAMES is part of the command so that adding or removing a document reruns it).
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" names "${NAMES}")
list(SORT names)

set(pair "[0-9a-f][0-9a-f]")
string(REPEAT "${pair}" 32 line_of_pairs)

set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS names)
  if(name STREQUAL "")
    continue()
  endif()
  set(path "${SKILLS_DIR}/${name}/SKILL.md")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "no skill document at ${path}")
  endif()
  file(READ "${path}" hex HEX)
  file(SIZE "${path}" size)

  # Every byte as a \xNN escape, 32 bytes to a line: no byte of the text is reinterpreted.
  string(REGEX REPLACE "(${line_of_pairs})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "(${pair})" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "\n$" "" escaped "${escaped}")
  string(REPLACE "\n" "\"\n    \"" escaped "${escaped}")

  string(APPEND arrays "// web-design/${name}/SKILL.md\nconstexpr char kSkill${index}[] =\n    \"${escaped}\";\n\n")
  string(APPEND entries "    {\"web-design/${name}\", std::string_view(kSkill${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  set(table "std::span<const SkillSource> skill_sources() { return {}; }")
else()
  set(table "constexpr SkillSource SKILL_SOURCES[] = {
${entries}};

}  // namespace

std::span<const SkillSource> skill_sources() { return SKILL_SOURCES; }")
endif()
if(index EQUAL 0)
  set(table "}  // namespace

${table}")
endif()

set(content "// Generated from core/skills/web-design by embed_skills.cmake; do not edit.
#include <string_view>

#include \"zarn/core/skills/embedded_skills.hpp\"

namespace zarn::core {
namespace {

${arrays}${table}

}  // namespace zarn::core
")

# Rewrite only on change, so that an unchanged document set does not rebuild the library.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
