# Embedding files in the program, byte for byte, as generated C++ source.
#
# Included from the top-level CMakeLists.txt, it offers
#
#   zarn_embed_files(OUTPUT <generated.cpp> SCRIPT <generator.cmake> DIRECTORY <dir>
#                    GLOB <pattern relative to dir> COMMENT <text>)
#
# which adds the command that runs the generator as
#   cmake -DZARN_EMBED_FILES=<this file> -DDIRECTORY=<dir> -DFILES=<a,b,...> -DOUTPUT=<...>
#         -P <script>
# with FILES the matching paths relative to DIRECTORY, sorted and joined by ",". The file list is
# part of the command, so adding or removing a file reruns the generator, not only editing one.
#
# A generator script includes this file again (include("${ZARN_EMBED_FILES}")) for the helpers
# below, and writes what its library declares around the embedded arrays.

set(ZARN_EMBED_FILES "${CMAKE_CURRENT_LIST_FILE}")

function(zarn_embed_files)
  cmake_parse_arguments(ARG "" "OUTPUT;SCRIPT;DIRECTORY;GLOB;COMMENT" "" ${ARGN})
  file(GLOB files RELATIVE "${ARG_DIRECTORY}" CONFIGURE_DEPENDS "${ARG_DIRECTORY}/${ARG_GLOB}")
  list(SORT files)
  set(inputs "")
  foreach(file IN LISTS files)
    if(file MATCHES ",")
      message(FATAL_ERROR "cannot embed a file whose path holds a comma: ${file}")
    endif()
    list(APPEND inputs "${ARG_DIRECTORY}/${file}")
  endforeach()
  string(REPLACE ";" "," joined "${files}")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} "-DZARN_EMBED_FILES=${ZARN_EMBED_FILES}"
            "-DDIRECTORY=${ARG_DIRECTORY}" "-DFILES=${joined}" "-DOUTPUT=${ARG_OUTPUT}"
            -P "${ARG_SCRIPT}"
    DEPENDS ${inputs} "${ARG_SCRIPT}" "${ZARN_EMBED_FILES}"
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
endfunction()

# Script mode: the FILES passed by zarn_embed_files as a list, in ascending byte order.
function(zarn_embedded_file_list out_var)
  string(REPLACE "," ";" files "${FILES}")
  list(REMOVE_ITEM files "")
  list(SORT files)
  set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

# Script mode: sets <declaration_var> to
#   // <comment>
#   constexpr char <array_name>[] =
#       "\xNN...";
# (followed by a blank line) holding every byte of <path> as a \xNN escape, 32 to a line, so no
# byte of the file is reinterpreted; sets <size_var> to the file's size in bytes. The array also
# holds a terminating NUL, so views of it take the size explicitly.
function(zarn_embedded_array declaration_var size_var array_name path comment)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "no file to embed at ${path}")
  endif()
  file(READ "${path}" hex HEX)
  file(SIZE "${path}" size)

  set(pair "[0-9a-f][0-9a-f]")
  string(REPEAT "${pair}" 32 line_of_pairs)
  string(REGEX REPLACE "(${line_of_pairs})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "(${pair})" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "\n$" "" escaped "${escaped}")
  string(REPLACE "\n" "\"\n    \"" escaped "${escaped}")

  set(${declaration_var} "// ${comment}\nconstexpr char ${array_name}[] =\n    \"${escaped}\";\n\n"
      PARENT_SCOPE)
  set(${size_var} "${size}" PARENT_SCOPE)
endfunction()

# Script mode: writes <content> to <output> only when it differs from what is there, so that an
# unchanged set of files does not rebuild the library.
function(zarn_write_generated output content)
  if(EXISTS "${output}")
    file(READ "${output}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${output}" "${content}")
endfunction()
