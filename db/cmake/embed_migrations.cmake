# Writes a C++ source with the SQL text and SHA-384 digest of every db/migrations/NNNN_name.sql,
# in ascending version order. Run as: cmake -DMIGRATIONS_DIR=... -DOUTPUT=... -P this-file.
cmake_minimum_required(VERSION 3.25)

file(GLOB files RELATIVE "${MIGRATIONS_DIR}" "${MIGRATIONS_DIR}/*.sql")
list(SORT files)

set(pair "[0-9a-f][0-9a-f]")
string(REPEAT "${pair}" 32 line_of_pairs)

set(arrays "")
set(entries "")
set(index 0)
set(seen_versions "")
foreach(name IN LISTS files)
  if(NOT name MATCHES "^([0-9]+)_([a-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "migration file name not of the form NNNN_name.sql: ${name}")
  endif()
  set(number "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^0+" "" version "${number}")
  if(version STREQUAL "")
    set(version 0)
  endif()
  if(version IN_LIST seen_versions)
    message(FATAL_ERROR "two migrations with version ${version}")
  endif()
  list(APPEND seen_versions ${version})

  set(path "${MIGRATIONS_DIR}/${name}")
  file(READ "${path}" hex HEX)
  file(SHA384 "${path}" digest)
  file(SIZE "${path}" size)

  # Every byte as a \xNN escape, 32 bytes to a line.
  string(REGEX REPLACE "(${line_of_pairs})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "(${pair})" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "\n$" "" escaped "${escaped}")
  string(REPLACE "\n" "\"\n    \"" escaped "${escaped}")
  string(REGEX REPLACE "(${pair})" "0x\\1, " digest_bytes "${digest}")

  string(APPEND arrays "// ${name}\nconstexpr char kSql${index}[] =\n    \"${escaped}\";\n\n")
  string(APPEND entries
    "    {\"${description}\", std::string_view(kSql${index}, ${size}),\n"
    "     {${digest_bytes}},\n"
    "     ${version}, \"${name}\"},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  message(FATAL_ERROR "no migrations in ${MIGRATIONS_DIR}")
endif()

set(content "// Generated from db/migrations by embed_migrations.cmake; do not edit.
#include <string_view>

#include \"zarn/db/migration.hpp\"

namespace zarn::db {
namespace {

${arrays}constexpr EmbeddedMigration kMigrations[] = {
${entries}};

}  // namespace

std::span<const EmbeddedMigration> embedded_migrations() { return kMigrations; }

}  // namespace zarn::db
")

# Rewrite only on change, so that an unchanged migration set does not rebuild the library.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
