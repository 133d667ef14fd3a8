# What `cmake --install` puts where, the man pages made at build time, and the Debian package
# (`cpack -G DEB` in the build folder, or the target `package`). Included last, so that it sees every
# target of the tree: the rules for CronalTst and libCronalDrvUi.so apply when those are built.
#
#   bin/                 cronal, eklz-emu, CronalTst
#   LIBDIR/              libCronalDrv.so.1 (+ .so for linking), libCronalDrvUi.so beside it
#   LIBDIR/pkgconfig/    cronaldrv.pc
#   include/cronal/      Cronal.h, CronalAbi.h
#   python3 site folder  cronal.py
#   share/man/man1/      cronal.1.gz, eklz-emu.1.gz, CronalTst.1.gz
#   share/bash-completion/completions/cronal
#   share/applications/, share/icons/hicolor/scalable/apps/   the desktop entry and icon of CronalTst
#   lib/udev/rules.d/    60-cronal-ftdi.rules (the dialout group may open FTDI adapters)
#   share/doc/cronal/    copyright, changelog.gz
#
# Installed programs find the driver on the loader path: the system's library folders, or
# $ORIGIN/../LIBDIR for an installation elsewhere (a DESTDIR, /opt). They keep their settings and
# logs in the per-user folders (common/ModuleInfo.h), never in the installation.

set(CRONAL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CRONAL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(CRONAL_ORIGIN_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# ---- Programs and libraries ----

foreach(program cronal eklz-emu CronalTst)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The front ends load the driver at run time; installed anywhere, they find it here.
foreach(program cronal CronalTst)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "${CRONAL_ORIGIN_RPATH}")
  endif()
endforeach()

if(TARGET CronalDrv)
  install(TARGETS CronalDrv LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET CronalDrvUi)
  # Loaded by the driver from its own folder as libCronalDrvUi.so; a library in the system's library
  # folder carries a versioned name.
  set_target_properties(CronalDrvUi PROPERTIES
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS CronalDrvUi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/include/cronal/Cronal.h ${CMAKE_SOURCE_DIR}/include/cronal/CronalAbi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cronal)

# pkg-config: the prefix is found relative to the .pc file, so it is right in a DESTDIR, in the
# package and in the final place alike.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(CRONAL_PC_TO_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH CRONAL_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
endif()
set(CRONAL_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND CRONAL_PC_DL_LIBS "-l${lib} ")
endforeach()
string(STRIP "${CRONAL_PC_DL_LIBS}" CRONAL_PC_DL_LIBS)
configure_file(${CRONAL_PACKAGING_DIR}/cronaldrv.pc.in ${CMAKE_BINARY_DIR}/packaging/cronaldrv.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/cronaldrv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- Python host ----

# Where the system's Python finds modules: Debian's own folder under /usr, the versioned local
# folder under any other prefix. Decided when installing, since the package installs into /usr
# from a tree configured for /usr/local. CRONAL_PYTHON_DIR (relative to the prefix) fixes it.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
  set(CRONAL_PYTHON_LOCAL_DIR "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages")
else()
  set(CRONAL_PYTHON_LOCAL_DIR "lib/python3/dist-packages")
endif()
set(CRONAL_PYTHON_DIR "" CACHE STRING "Folder for cronal.py, relative to the prefix (empty: the system's Python)")
install(CODE "
  set(_cronal_python_dir \"${CRONAL_PYTHON_DIR}\")
  if(NOT _cronal_python_dir)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_cronal_python_dir lib/python3/dist-packages)
    else()
      set(_cronal_python_dir \"${CRONAL_PYTHON_LOCAL_DIR}\")
    endif()
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${_cronal_python_dir}\" TYPE FILE
       FILES \"${CMAKE_SOURCE_DIR}/python/cronal.py\")
")

# ---- Man pages, made from --help at build time ----

find_program(HELP2MAN help2man)
set(CRONAL_MAN_PAGES "")
if(HELP2MAN)
  function(cronal_man_page program name)
    set(output ${CRONAL_MAN_DIR}/${program}.1)
    add_custom_command(
      OUTPUT ${output} ${output}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CRONAL_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}> -DOUTPUT=${output}
              "-DNAME=${name}" "-DSOURCE=Cronal ${PROJECT_VERSION}" ${ARGN} -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      COMMENT "Man page of ${program}"
      VERBATIM)
    set(CRONAL_MAN_PAGES ${CRONAL_MAN_PAGES} ${output} PARENT_SCOPE)
    install(FILES ${output}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endfunction()
  # The help of every subcommand, so that the page shows them all.
  cronal_man_page(cronal "check and service of the EKLZ through the CronalDrv driver" -DHELP_OPTION=--help-all)
  # The emulator's --version takes the firmware version text; the program's version is given.
  cronal_man_page(eklz-emu "EKLZ emulator on a pseudo-terminal or TCP" -DVERSION_STRING=${PROJECT_VERSION})
  add_custom_target(cronal_man_pages ALL DEPENDS ${CRONAL_MAN_PAGES})
else()
  message(WARNING "help2man not found: no man pages for cronal and eklz-emu (scripts/bootstrap installs it)")
endif()

if(TARGET CronalTst)
  add_custom_command(
    OUTPUT ${CRONAL_MAN_DIR}/CronalTst.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CRONAL_MAN_DIR}
    COMMAND gzip -9 -n -c ${CRONAL_PACKAGING_DIR}/CronalTst.1 > ${CRONAL_MAN_DIR}/CronalTst.1.gz
    DEPENDS ${CRONAL_PACKAGING_DIR}/CronalTst.1)
  add_custom_target(cronaltst_man_page ALL DEPENDS ${CRONAL_MAN_DIR}/CronalTst.1.gz)
  install(FILES ${CRONAL_MAN_DIR}/CronalTst.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CRONAL_PACKAGING_DIR}/cronaltst.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CRONAL_PACKAGING_DIR}/cronaltst.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# ---- Shell completion, udev rule, package documents ----

install(FILES ${CRONAL_PACKAGING_DIR}/cronal.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME cronal)
# Under the prefix's lib/ (not LIBDIR): /usr/lib/udev/rules.d for the package.
install(FILES ${CRONAL_PACKAGING_DIR}/60-cronal-ftdi.rules DESTINATION lib/udev/rules.d)

set(CRONAL_PACKAGE_CONTACT "Cronal developers <cronal@cronal.dev>" CACHE STRING "Maintainer of the Debian package")
configure_file(${CRONAL_PACKAGING_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(cronal_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CRONAL_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cronal)

# ---- The Debian package ----

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cronal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CRONAL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "EKLZ driver, test program and emulator")
set(CPACK_PACKAGE_DESCRIPTION
    "Software for the EKLZ, the sealed electronic control tape of a Russian cash\n"
    "register: the driver libCronalDrv (RS-232, FTDI and parallel-port cables\n"
    "behind one automation object) with its headers, pkg-config file and Python\n"
    "host; the command-line test program cronal (device check, status, archive,\n"
    "registration, control tape, dump reading and signed reports, with JSON\n"
    "output for scripts); the desktop test program CronalTst where built; and\n"
    "the EKLZ emulator eklz-emu.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends come from the libraries the programs and the driver link (dpkg-shlibdeps); the FTDI
# libraries are loaded only when an FTDI cable is used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The driver's shlibs entry, the loader-cache trigger and the maintainer scripts (they apply the udev
# rule to adapters already plugged in) are ours: CPack's own scripts would call ldconfig instead of
# the trigger Debian asks for.
set(CRONAL_SHLIBS "")
foreach(library CronalDrv CronalDrvUi)
  if(TARGET ${library})
    string(APPEND CRONAL_SHLIBS "lib${library} ${PROJECT_VERSION_MAJOR} cronal (>= ${PROJECT_VERSION})\n")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/packaging/shlibs "${CRONAL_SHLIBS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/shlibs ${CRONAL_PACKAGING_DIR}/triggers
    ${CRONAL_PACKAGING_DIR}/postinst ${CRONAL_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libftdi1-2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
