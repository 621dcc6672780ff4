# The import reader's fuzz target and its bounded run, with seeds of its own
# (make-pe-imports-seeds), apart from the other targets' corpora.
add_executable(make-pe-imports-seeds make_pe_imports_seeds.cpp)
target_include_directories(make-pe-imports-seeds PRIVATE ${PROJECT_SOURCE_DIR}/support/fixture)
set(pe_imports_seeds ${CMAKE_CURRENT_BINARY_DIR}/pe-imports-seeds)
add_custom_command(
  OUTPUT ${pe_imports_seeds}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pe_imports_seeds}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pe_imports_seeds}
  COMMAND make-pe-imports-seeds ${pe_imports_seeds}
  COMMAND ${CMAKE_COMMAND} -E touch ${pe_imports_seeds}/stamp
  DEPENDS make-pe-imports-seeds
  COMMENT "Writing the import reader's fuzz seeds")
add_custom_target(pe-imports-seeds ALL DEPENDS ${pe_imports_seeds}/stamp)

add_executable(pe_imports_fuzzer pe_imports_fuzzer.cpp)
target_link_libraries(pe_imports_fuzzer PRIVATE schema_fixture)
target_link_options(pe_imports_fuzzer PRIVATE -fsanitize=fuzzer)
add_dependencies(pe_imports_fuzzer pe-imports-seeds)
file(MAKE_DIRECTORY ${corpus_root}/pe_imports_fuzzer ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
add_test(NAME pe_imports_fuzzer
  COMMAND pe_imports_fuzzer -max_total_time=${APISET_FUZZ_SECONDS} -max_len=65536 -rss_limit_mb=2048
          -timeout=10 -print_final_stats=1
          -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/artifacts/pe_imports_fuzzer-
          ${corpus_root}/pe_imports_fuzzer ${pe_imports_seeds})
set_tests_properties(pe_imports_fuzzer PROPERTIES LABELS fuzz)
