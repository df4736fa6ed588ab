# Compiler settings shared by every target of the project, on one interface target.
add_library(qor_settings INTERFACE)
target_compile_options(qor_settings INTERFACE -Wall -Wextra)
if(QOR_WERROR)
  target_compile_options(qor_settings INTERFACE -Werror)
endif()
target_include_directories(qor_settings INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(qor_settings INTERFACE _GNU_SOURCE)

if(QOR_SANITIZE)
  target_compile_options(qor_settings INTERFACE
    -fsanitize=${QOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(qor_settings INTERFACE -fsanitize=${QOR_SANITIZE})
endif()

# Coverage instrumentation for everything a fuzz target links, not only the target's own source.
if(QOR_FUZZ)
  target_compile_options(qor_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)
target_link_libraries(qor_settings INTERFACE Threads::Threads)

# qor_add_library(NAME SOURCES ... [DEPS ...]): one static library per module.
function(qor_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC qor_settings ${ARG_DEPS})
endfunction()

# qor_add_tool(NAME SOURCES ... [DEPS ...]): a program of the project (build-time tool or deliverable).
function(qor_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qor_settings ${ARG_DEPS})
endfunction()
