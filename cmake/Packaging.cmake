# Installation rules and the Debian package (CPack), included at the end of the top CMakeLists.txt.
#
#   <prefix>/bin                         the desktop program, helmscope-cli and the simulators
#   <prefix>/share/helmscope             the shipped data: default files, report templates
#                                        (templates/), the empty reel database and catalogues
#                                        (fatigue/), the user guide (guide/)
#   <prefix>/share/applications, icons/hicolor, metainfo, mime/packages, man/man1, doc/helmscope
#
# The build stages the shipped data in <build>/share/helmscope with the same layout, so that the
# programs of the build tree find it as the installed ones do (app/ShippedData). `bash
# scripts/package.sh` builds target helmscope_package_files and runs CPack.
include(GNUInstallDirs)

set(HELMSCOPE_APP_ID com.stravik.Helmscope)
set(HELMSCOPE_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/helmscope)
set(HELMSCOPE_STAGED_DATA_DIR ${CMAKE_BINARY_DIR}/share/helmscope)
file(RELATIVE_PATH HELMSCOPE_DATA_FROM_BINARY ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/helmscope)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ShippedPaths.h.in ${CMAKE_BINARY_DIR}/generated/ShippedPaths.h
               @ONLY)

# ---- the shipped data: one list drives both the staging and the installation ----
set(_res ${PROJECT_SOURCE_DIR}/resources)
set(_shipped
    "${_res}/files/Helmscope.config|."
    "${_res}/files/Wellbore.txt|."
    "${_res}/files/Comments.txt|."
    "${_res}/files/DefaultWITS0.csv|."
    "${_res}/files/cttypes.dat|fatigue"
    "${_res}/files/coiltub.dat|fatigue"
    "${CMAKE_BINARY_DIR}/resources/fatigue.rdb|fatigue"
    "${CMAKE_BINARY_DIR}/resources/fatigue-sample.rdb|fatigue"
    "${PROJECT_SOURCE_DIR}/docs/USER-GUIDE.md|guide")
file(GLOB _templates CONFIGURE_DEPENDS ${_res}/files/*Template.docx)
foreach(t IN LISTS _templates)
  list(APPEND _shipped "${t}|templates")
endforeach()
# The user guide's pictures, made by scripts/make-screenshots.sh and kept in the repository.
file(GLOB _pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/user-guide/*.png)
foreach(p IN LISTS _pictures)
  list(APPEND _shipped "${p}|guide/user-guide")
endforeach()

set(_stage_commands)
set(_staged)
foreach(entry IN LISTS _shipped)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 src)
  list(GET parts 1 sub)
  get_filename_component(name ${src} NAME)
  set(dst ${HELMSCOPE_STAGED_DATA_DIR}/${sub}/${name})
  cmake_path(NORMAL_PATH dst)
  list(APPEND _staged ${dst})
  list(APPEND _stage_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst})
  # The reel databases can be installed on their own (component fatigue_databases); the package
  # holds every component.
  set(component)
  if(name MATCHES "\\.rdb$")
    set(component COMPONENT fatigue_databases)
  endif()
  if(sub STREQUAL ".")
    install(FILES ${src} DESTINATION ${HELMSCOPE_DATA_INSTALL_DIR} ${component})
  else()
    install(FILES ${src} DESTINATION ${HELMSCOPE_DATA_INSTALL_DIR}/${sub} ${component})
  endif()
endforeach()
# Copied at every build (only what changed is written): cheap, and the reel databases are made by
# targets of another folder.
add_custom_target(helmscope_shipped_data ALL ${_stage_commands}
                  BYPRODUCTS ${_staged}
                  COMMENT "Staging the shipped data in ${HELMSCOPE_STAGED_DATA_DIR}")
add_dependencies(helmscope_shipped_data helmscope_resources helmscope_sample_rdb)

# ---- programs ----
set(_programs helmscope-cli helmscope-logger-sim helmscope-cloud-sim helmscope-meter-sim
              helmscope-rtd-sim helmscope-wits-gen)
if(TARGET helmscope)
  list(PREPEND _programs helmscope)
endif()
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- manual pages, made from the programs' own --help texts (resources/man/) ----
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_man_dir ${CMAKE_BINARY_DIR}/man)
set(_man_generator ${PROJECT_SOURCE_DIR}/resources/man/make-manpage.py)
file(GLOB _man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/man/*)
set(_man_pages)
foreach(program IN LISTS _programs)
  set(page ${_man_dir}/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${Python3_EXECUTABLE} ${_man_generator} --program $<TARGET_FILE:${program}>
            --pages ${PROJECT_SOURCE_DIR}/resources/man --version ${PROJECT_VERSION} --out ${page}
    # Compressed without a name or time stamp, so that the same page gives the same bytes.
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${_man_sources}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND _man_pages ${page}.gz)
endforeach()
add_custom_target(helmscope_manpages DEPENDS ${_man_pages})
if(HELMSCOPE_BUILD_TESTS AND BUILD_TESTING AND HELMSCOPE_BUILD_GUI)
  # Every command has an example, and every example names only commands and options the
  # program's --help texts have: a new command or option cannot leave its page behind. The pages
  # describe the packaged programs, whose command line has the page commands (render, report,
  # export-pdf) that a build without Qt leaves out.
  foreach(program IN LISTS _programs)
    add_test(NAME ManualPage.${program}
             COMMAND ${Python3_EXECUTABLE} ${_man_generator} --program $<TARGET_FILE:${program}>
                     --pages ${PROJECT_SOURCE_DIR}/resources/man --check)
    set_tests_properties(ManualPage.${program} PROPERTIES LABELS unit TIMEOUT ${HELMSCOPE_TEST_TIMEOUT})
  endforeach()
endif()
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- desktop integration ----
set(_desktop ${_res}/desktop)
install(FILES ${_desktop}/${HELMSCOPE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop}/${HELMSCOPE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_desktop}/helmscope.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${_desktop}/${HELMSCOPE_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS HELMSCOPE_ICON_SIZES)
  install(FILES ${HELMSCOPE_ICON_DIR}/${size}x${size}/apps/${HELMSCOPE_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# ---- the package's documents ----
set(_changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(
  OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND ${CMAKE_COMMAND} -E copy ${_desktop}/changelog ${CMAKE_BINARY_DIR}/package/changelog
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${_desktop}/changelog
  VERBATIM)
add_custom_target(helmscope_package_docs DEPENDS ${_changelog})
# Debian names the folder after the package, not the project.
install(FILES ${_desktop}/copyright ${_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/helmscope)

# Everything the package takes, built by scripts/package.sh (the tests and benchmarks are not).
add_custom_target(helmscope_package_files)
add_dependencies(helmscope_package_files ${_programs} helmscope_shipped_data helmscope_manpages
                 helmscope_icons helmscope_package_docs)

# `cmake --install` and CPack build only what the package takes (helmscope_package_files), never
# the whole tree with its tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# ---- CPack: one Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME helmscope)
set(CPACK_PACKAGE_VENDOR "Stravik Systems")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch and record oil-field service jobs")
# The long description; CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Helmscope reads a Stravik field logger over the network or a serial line (or
WITS0, Modbus, another Helmscope or the Stravik cloud), plots the job as a
well-log style strip chart with read-outs, a dial and alarms, records each job
day as a job file and a CSV data file, and makes customer reports and PDF
exports. helmscope-cli records and reads jobs without a window; simulators of
the logger, the cloud, bench meters and WITS0 sources serve demonstrations and
training on the loopback interface.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.stravik.com")
set(HELMSCOPE_PACKAGE_MAINTAINER "Stravik Systems <support@stravik.com>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HELMSCOPE_PACKAGE_MAINTAINER}")
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Arial's metrics for the chart and report
# pages, the desktop's "open" for reports, exports and links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, xdg-utils")
include(CPack)
