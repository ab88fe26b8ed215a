# Checks that a document names only what exists: every path in backquotes (`dir/file.ext`,
# `dir/`) is a file or folder of the repository, a `path:name` also has `name` in that file as a
# whole word, and every relative link leads to a file. A file named without its folder is refused
# too, since nothing could check it. Fails listing every fault, in the order of the document.
# Run as: cmake -DDOC=<document> -DROOT=<repository root> -P this-file.
cmake_minimum_required(VERSION 3.25)

if(NOT DOC OR NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DDOC=<document> -DROOT=<repository root> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
file(READ "${DOC}" text)
get_filename_component(doc_dir "${DOC}" DIRECTORY)

# CMake lists split on ';' and treat brackets specially: neither may reach a list element.
string(REPLACE ";" " " text "${text}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REPLACE "```" "" text "${text}")

set(faults "")
set(checked 0)

# The folders at the top of the repository: a token starting with one is a path even without an
# extension (`scripts/test`), and `text/plain` or `tools/call` are not.
file(GLOB top_entries RELATIVE "${ROOT}" "${ROOT}/*" "${ROOT}/.*")
set(top_dirs "")
foreach(entry IN LISTS top_entries)
  if(IS_DIRECTORY "${ROOT}/${entry}" AND NOT entry MATCHES "^(\\.|\\.\\.|\\.git|build)$")
    list(APPEND top_dirs "${entry}")
  endif()
endforeach()

string(REGEX MATCHALL "`[^`\n]+`" tokens "${text}")
foreach(token IN LISTS tokens)
  string(REGEX REPLACE "^`(.*)`$" "\\1" token "${token}")
  set(name "")
  if(token MATCHES "^([^:]+):([A-Za-z_~][A-Za-z0-9_:~]*)$")
    set(path "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
  else()
    set(path "${token}")
  endif()
  if(NOT path MATCHES "^[A-Za-z0-9_.-][A-Za-z0-9_./-]*$")
    continue()  # code, a message, a template such as include/zarn/<lib>/
  endif()
  if(NOT path MATCHES "/")
    if(path MATCHES "\\.(cpp|hpp|cmake|md|py|sh|mjs)$")
      list(APPEND faults "named without its folder: ${path}")
    endif()
    continue()
  endif()
  string(REGEX REPLACE "/.*" "" first "${path}")
  if(NOT first IN_LIST top_dirs AND NOT path MATCHES "\\.[A-Za-z]+$")
    continue()  # a media type, a method name: not a path
  endif()
  math(EXPR checked "${checked} + 1")
  if(NOT EXISTS "${ROOT}/${path}")
    list(APPEND faults "missing: ${path}")
  elseif(path MATCHES "/$" AND NOT IS_DIRECTORY "${ROOT}/${path}")
    list(APPEND faults "not a folder: ${path}")
  elseif(name)
    if(IS_DIRECTORY "${ROOT}/${path}")
      list(APPEND faults "a folder holds no name: ${path}:${name}")
    else()
      file(READ "${ROOT}/${path}" source)
      if(NOT source MATCHES "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
        list(APPEND faults "not in ${path}: ${name}")
      endif()
    endif()
  endif()
endforeach()

# Relative links, anchors aside: (text)(target) once brackets were replaced above.
string(REGEX MATCHALL "\\)\\([^)# \n]+[^) \n]*\\)" links "${text}")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\)\\(([^)#]*).*$" "\\1" target "${link}")
  if(target MATCHES "^[a-z]+:")
    continue()  # http:, mailto:
  endif()
  math(EXPR checked "${checked} + 1")
  if(NOT EXISTS "${doc_dir}/${target}")
    list(APPEND faults "missing link target: ${target}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "${DOC} names what does not exist:\n  ${listed}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "${DOC}: no path found to check")
endif()
message(STATUS "${DOC}: ${checked} paths and links exist")
