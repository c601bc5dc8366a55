# Build helpers shared by every folder.
#
# helmscope_module(NAME [DEPS mod...] [LIBS target...])
#   One core module per folder of src/: every *.cpp directly in the folder goes into the static
#   library helmscope_NAME (sources in a gui/ subfolder belong to helmscope_gui instead).
#   Headers are included as "NAME/Header.h" from src/.
function(helmscope_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(helmscope_${name} STATIC ${sources})
  target_include_directories(helmscope_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                       ${CMAKE_BINARY_DIR}/generated)
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(helmscope_${name} PUBLIC helmscope_${dep})
  endforeach()
  target_link_libraries(helmscope_${name} PUBLIC ${M_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY HELMSCOPE_CORE_MODULES helmscope_${name})
endfunction()

# helmscope_test(NAME LABEL [LIBS target...] [GUI | XCB])
#   One GoogleTest executable per tests/ folder from every *.cpp in it; each test case is a CTest
#   test carrying LABEL. GUI tests run on the offscreen platform. XCB tests run on a real X server:
#   each under its own Xvfb (xvfb-run), with the xcb platform, one at a time, so that input takes
#   the window system's own path (for instance the context-menu event X11 sends on press).
function(helmscope_test name label)
  cmake_parse_arguments(T "GUI;XCB" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(T_XCB)
    find_program(HELMSCOPE_XVFB_RUN xvfb-run)
    if(NOT HELMSCOPE_XVFB_RUN)
      message(WARNING "xvfb-run not found: test_${name} is not built (scripts/install-deps.sh installs it)")
      return()
    endif()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} helmscope_testsupport GTest::gtest_main
                                             GTest::gmock)
  if(T_GUI OR T_XCB)
    # Window tests may declare small QObject receivers of their own.
    set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  endif()
  set(props LABELS ${label} TIMEOUT ${HELMSCOPE_TEST_TIMEOUT})
  set(discovery "")
  if(T_GUI)
    list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  elseif(T_XCB)
    # GoogleTest's discovery puts this in front of every test command (and of the listing).
    set_property(TARGET test_${name} PROPERTY CROSSCOMPILING_EMULATOR
                 "${HELMSCOPE_XVFB_RUN};-a;-s;-screen 0 1280x1024x24")
    list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=xcb RESOURCE_LOCK xvfb)
    set(discovery DISCOVERY_TIMEOUT 60)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST ${discovery} PROPERTIES ${props})
endfunction()

# helmscope_gui_deps(module...)
#   The modules a module's gui/ folder uses besides the ones its core declares (all Qt Widgets parts
#   are built into one library; scripts/check-layers.py holds the includes to this declaration).
function(helmscope_gui_deps)
endfunction()

# helmscope_gui_sources(file...)
#   A module's Qt Widgets sources, named one by one (paths relative to the module's folder), for
#   helmscope_gui. Naming them keeps the generated meta-object code in step with the sources.
function(helmscope_gui_sources)
  foreach(f IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY HELMSCOPE_GUI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()

# helmscope_page_sources(file...)
#   Qt sources that draw chart pages: the chart control and the page chart built on it. They make
#   the library helmscope_pages, which the desktop's helmscope_gui builds on and which the command
#   line links to draw the same pages on the offscreen platform.
function(helmscope_page_sources)
  foreach(f IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY HELMSCOPE_PAGE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()
