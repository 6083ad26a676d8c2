# Helpers the folders use to declare their libraries and tests.

set(ZERIVO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# zerivo_library(NAME <target> [DIRS <subdirs...>] DEPS <libs...>)
# Every .cpp in the calling folder (and the given subfolders) belongs to the library.
function(zerivo_library)
  cmake_parse_arguments(A "" "NAME" "DIRS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d ${A_DIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  if(srcs)
    add_library(${A_NAME} STATIC ${srcs})
    target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
    if(NOT MSVC)
      target_compile_options(${A_NAME} PRIVATE ${ZERIVO_WARNINGS})
    endif()
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
endfunction()

# zerivo_unit_tests(NAME <exe> DIR <folder> DEPS <libs...> [LABEL <label>]
#                   [POSIX_ONLY <files of the folder...>])
# One GoogleTest executable from every .cpp of the folder (less the POSIX_ONLY ones on
# Windows); each test becomes a ctest entry with the label (default "unit"; one label, as the
# discovered tests' properties do not carry lists; the UI tests choose the offscreen Qt
# platform themselves).
function(zerivo_unit_tests)
  cmake_parse_arguments(A "" "NAME;DIR;LABEL" "DEPS;POSIX_ONLY" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(WIN32)
    # Cases of POSIX facilities (signals, descriptors) that Windows does not have.
    foreach(f ${A_POSIX_ONLY})
      list(REMOVE_ITEM srcs ${A_DIR}/${f})
    endforeach()
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${A_NAME} ${srcs})
  if(WIN32)
    # The program's manifest (DPI awareness, UTF-8 code page): the tests run as it does.
    target_sources(${A_NAME} PRIVATE ${ZERIVO_WIN32_MANIFEST})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZERIVO_UNIT_TEST_TARGETS ${A_NAME})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} zerivo_test_support GTest::gmock GTest::gtest)
  if(NOT MSVC)
    target_compile_options(${A_NAME} PRIVATE ${ZERIVO_WARNINGS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (wine) each start costs about a second: one ctest entry runs the whole
    # program, and its output names the failing cases.
    add_test(NAME ${A_NAME} COMMAND ${A_NAME})
    set_tests_properties(${A_NAME} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600)
  else()
    gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS ${A_LABEL}
                                    ENVIRONMENT OMP_THREAD_LIMIT=1
                                    TIMEOUT 120)
  endif()
endfunction()
