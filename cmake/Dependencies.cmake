# The third-party libraries of the tree, each found once, here, and used through one name:
#   cronal::pugixml  the XML library (the static archive where the system has one, so that the
#                    driver library carries its own copy)
#   cronal::cli11    the command-line parser of cronal (header-only)
# Only these names appear in the folders' CMakeLists.txt.
include_guard(GLOBAL)

find_package(pugixml CONFIG QUIET)
add_library(cronal::pugixml INTERFACE IMPORTED GLOBAL)
if(TARGET pugixml::static)
  target_link_libraries(cronal::pugixml INTERFACE pugixml::static)
elseif(TARGET pugixml::pugixml)
  target_link_libraries(cronal::pugixml INTERFACE pugixml::pugixml)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET GLOBAL pugixml)
  target_link_libraries(cronal::pugixml INTERFACE PkgConfig::PUGIXML)
endif()

find_package(CLI11 CONFIG REQUIRED)
add_library(cronal::cli11 INTERFACE IMPORTED GLOBAL)
target_link_libraries(cronal::cli11 INTERFACE CLI11::CLI11)
