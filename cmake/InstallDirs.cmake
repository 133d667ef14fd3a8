# The install folders (GNUInstallDirs), known to the whole tree from the start.
#
# On Debian and its kin the multiarch folder (lib/x86_64-linux-gnu) is searched by the loader and by
# pkg-config under /usr and /usr/local alike; it is the library folder for both.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
