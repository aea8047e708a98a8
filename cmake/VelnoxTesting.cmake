# velnox_add_test(<name> LABEL <label> SOURCES <files...> LIBS <libs...> [QT] [LOCK <resource>])
# One GoogleTest executable per call; each test case becomes a CTest test carrying the label.
# A test links only the libraries of the layer it tests (and the fixtures it uses).
# QT: the executable gets a main() that creates a QApplication (offscreen platform).
# LOCK: its tests never run at the same time as other tests holding the same resource (the
# program's fixed ports, for instance).
find_package(GTest REQUIRED)
include(GoogleTest)

# Builds every test program: `cmake --build <dir> --target check` builds and runs the suite.
add_custom_target(velnox_tests)
add_custom_target(check
  COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure -j2 --timeout 600
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  USES_TERMINAL)
add_dependencies(check velnox_tests)

function(velnox_add_test name)
  cmake_parse_arguments(ARG "QT" "LABEL;LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_QT)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp)
    target_link_libraries(${name} PRIVATE GTest::gtest Qt6::Widgets Qt6::Test ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main ${ARG_LIBS})
  endif()
  add_dependencies(velnox_tests ${name})
  set(lock "")
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 ${lock})
endfunction()
