# Compares the digests embedded in the program with sha384sum of the migration files.
# Run as: cmake -DPROGRAM=... -DSOURCE_DIR=<repository root> -P this-file.
cmake_minimum_required(VERSION 3.25)

file(GLOB files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/db/migrations/*.sql")
list(SORT files)
execute_process(COMMAND sha384sum ${files}
  WORKING_DIRECTORY "${SOURCE_DIR}"
  OUTPUT_VARIABLE expected RESULT_VARIABLE sum_status)
if(NOT sum_status EQUAL 0)
  message(FATAL_ERROR "sha384sum failed: ${sum_status}")
endif()
execute_process(COMMAND "${PROGRAM}" "db/migrations/"
  OUTPUT_VARIABLE actual RESULT_VARIABLE program_status)
if(NOT program_status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${program_status}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "embedded digests differ from the files:\n--- sha384sum\n${expected}--- embedded\n${actual}")
endif()
message(STATUS "embedded digests match sha384sum:\n${actual}")
