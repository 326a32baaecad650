# The installed C package: the shared libraries with their SONAMEs, the
# headers, a CMake package (find_package(fedorov) gives fedorov::fedorov and
# the model library fedorov::fedorov_model) and a pkg-config file for each.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS fedorov fedorov_model EXPORT fedorovTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/fedorov.h model/include/fedorov_model.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(fedorov_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/fedorov)
install(EXPORT fedorovTargets NAMESPACE fedorov:: DESTINATION ${fedorov_cmake_dir})
configure_package_config_file(cmake/fedorovConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fedorovConfig.cmake INSTALL_DESTINATION ${fedorov_cmake_dir})
# 0.x releases may change the interface from one minor version to the next.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fedorovConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fedorovConfig.cmake ${PROJECT_BINARY_DIR}/fedorovConfigVersion.cmake
        DESTINATION ${fedorov_cmake_dir})

# The prefix is found from the .pc file's own place, so the installed tree
# can be moved (or installed with --prefix) and still be found.
set(fedorov_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH fedorov_pc_to_prefix /${fedorov_pc_dir} /)
string(REGEX REPLACE "/$" "" fedorov_pc_to_prefix "${fedorov_pc_to_prefix}")
configure_file(cmake/fedorov.pc.in ${PROJECT_BINARY_DIR}/fedorov.pc @ONLY)
configure_file(cmake/fedorov_model.pc.in ${PROJECT_BINARY_DIR}/fedorov_model.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fedorov.pc ${PROJECT_BINARY_DIR}/fedorov_model.pc
        DESTINATION ${fedorov_pc_dir})
