# The fuzzing build: every library is compiled with libFuzzer's coverage hooks and the address
# and undefined-behaviour sanitizers, so a fault found inside our code stops the fuzzer at once.
# Only the targets under tests/fuzz link the fuzzer's own main.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZERIVO_BUILD_FUZZERS needs clang (libFuzzer): configure with "
                      "-DCMAKE_CXX_COMPILER=clang++-14, as scripts/fuzz.sh does")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# zerivo_fuzzer(NAME <name> DEPS <libs...>): the target fuzz_<name> from <name>_fuzzer.cpp.
function(zerivo_fuzzer)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  add_executable(fuzz_${A_NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${A_NAME}_fuzzer.cpp)
  target_link_libraries(fuzz_${A_NAME} PRIVATE ${A_DEPS})
  target_include_directories(fuzz_${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(fuzz_${A_NAME} PRIVATE ${ZERIVO_WARNINGS})
  target_link_options(fuzz_${A_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()
