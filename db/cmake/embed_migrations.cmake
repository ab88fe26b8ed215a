# Writes a C++ source with the SQL text and SHA-384 digest of every db/migrations/NNNN_name.sql,
# in ascending version order. Run by zarn_embed_files (cmake/embed_files.cmake) with DIRECTORY
# the migrations folder and FILES its *.sql.
cmake_minimum_required(VERSION 3.25)
include("${ZARN_EMBED_FILES}")

zarn_embedded_file_list(files)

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

  set(path "${DIRECTORY}/${name}")
  zarn_embedded_array(array size "kSql${index}" "${path}" "${name}")
  # The digest of the exact bytes embedded, computed here so nothing hashes at run time.
  file(SHA384 "${path}" digest)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " digest_bytes "${digest}")

  string(APPEND arrays "${array}")
  string(APPEND entries
    "    {\"${description}\", std::string_view(kSql${index}, ${size}),\n"
    "     {${digest_bytes}},\n"
    "     ${version}, \"${name}\"},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  message(FATAL_ERROR "no migrations in ${DIRECTORY}")
endif()

zarn_write_generated("${OUTPUT}" "// Generated from db/migrations by embed_migrations.cmake; do not edit.
#include <string_view>

#include \"migration.hpp\"

namespace zarn::db {
namespace {

${arrays}constexpr EmbeddedMigration kMigrations[] = {
${entries}};

}  // namespace

std::span<const EmbeddedMigration> embedded_migrations() { return kMigrations; }

}  // namespace zarn::db
")
