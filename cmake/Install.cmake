# What `cmake --install` gives a host: the libraries, their headers, a CMake package and a pkg-config file.

include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QEL)

install(TARGETS QELObjects QELDevices QELGraphics EXPORT QELTargets INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY src/qel TYPE INCLUDE FILES_MATCHING PATTERN *.h PATTERN *.inl
    REGEX "/devices/gl$|/LuaBindings\\.h$" EXCLUDE)

install(EXPORT QELTargets NAMESPACE QEL:: DESTINATION ${package_dir})
file(CONFIGURE OUTPUT QELConfig.cmake @ONLY CONTENT [[
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/QELTargets.cmake)
]])
write_basic_package_version_file(QELConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QELConfig.cmake ${PROJECT_BINARY_DIR}/QELConfigVersion.cmake
    DESTINATION ${package_dir})

# Its paths are relative to itself, so it holds under whatever prefix is chosen when installing.
file(RELATIVE_PATH include_dir ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(CONFIGURE OUTPUT qel.pc @ONLY CONTENT [[
libdir=${pcfiledir}/..
includedir=${libdir}/@include_dir@

Name: QEL Graphics
Description: @PROJECT_DESCRIPTION@
Version: @PROJECT_VERSION@
Cflags: -I${includedir} -std=c++20
Libs: -L${libdir} -lQELGraphics -lQELDevices -lQELObjects -pthread
]])
install(FILES ${PROJECT_BINARY_DIR}/qel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
