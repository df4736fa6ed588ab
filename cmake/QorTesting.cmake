# One helper registers a GoogleTest program; every test case becomes its own CTest entry and so
# runs in its own process (the libraries keep process-wide state) inside its own temporary root.
include(GoogleTest)
add_custom_target(qor_fuzzers)
find_package(GTest REQUIRED)

# qor_add_test(NAME SOURCES ... [DEPS ...] [LABELS ...])
# LABELS "threads" marks tests that the thread-sanitizer build runs.
function(qor_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qor_settings qor_test_main ${ARG_DEPS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "${ARG_LABELS}")
endfunction()

# qor_add_fuzzer(NAME SOURCES ... [DEPS ...] SEEDS dir)
# The target defines LLVMFuzzerTestOneInput. With QOR_FUZZ it links libFuzzer; otherwise it links a
# small driver that replays the committed seeds, so the ordinary and sanitizer suites run them too.
function(qor_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qor_settings ${ARG_DEPS})
  if(QOR_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE qor_fuzz_replay)
  endif()
  add_dependencies(qor_fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY QOR_FUZZERS "${name}|${ARG_SEEDS}")
  add_test(NAME ${name}.seeds COMMAND ${name} ${ARG_SEEDS})
  set_tests_properties(${name}.seeds PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()

# Writes the list of fuzz targets and their seed folders for scripts/test.sh.
function(qor_write_fuzzer_list)
  get_property(fuzzers GLOBAL PROPERTY QOR_FUZZERS)
  set(text "")
  foreach(entry IN LISTS fuzzers)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fname)
    list(GET parts 1 fseeds)
    string(APPEND text "$<TARGET_FILE:${fname}> ${fseeds}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzzers.txt CONTENT "${text}")
endfunction()
