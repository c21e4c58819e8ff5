# What `cmake --install <build dir> [--prefix <dir>]` puts where, so that
# firmware code builds and runs against an installed library:
#
#   <libdir>/libquib.so and the platform's libraries it needs at run time
#       (libravo.so: the simulated machine behind the device-access calls,
#       libtrace_ravo.so, libfwsvc.so: the firmware services)
#   <bindir>/kavdbg, kavxml, quibsim, ravosim
#   <includedir>/kav, <includedir>/quib: the public headers and the headers
#       they include, nothing else
#   <includedir>/quib/platform: the platform's headers (device access, the
#       simulator's control interface, trace, firmware services)
#   <datadir>/quib/config: the compiled configuration (config/CMakeLists.txt)
#   <datadir>/quib/machine/default.xml: the simulated machine
#   <libdir>/cmake/quib: find_package(quib), targets quib::quib,
#       quib::ravosim, quib::fwsvc, quib::trace_ravo
#   <libdir>/pkgconfig: quib.pc, quib-ravosim.pc
#
# Installed programs and libraries find the libraries relative to their
# own place ($ORIGIN), so the tree can be moved as a whole.
include(CMakePackageConfigHelpers)

# ---- run-time search paths --------------------------------------------------
file(RELATIVE_PATH quib_bin_to_lib /quib-prefix/${CMAKE_INSTALL_BINDIR} /quib-prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(quib fwsvc ravo trace_ravo PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(kavdbg kavxml quibsim ravosim PROPERTIES INSTALL_RPATH "$ORIGIN/${quib_bin_to_lib}")

# A sanitized build installs sanitized libraries: whatever links them needs
# the sanitizers' run-time libraries as well, and gets them from the package.
set(QUIB_SANITIZE_LINK_FLAGS "")
if(QUIB_SANITIZE STREQUAL "address")
  set(QUIB_SANITIZE_LINK_FLAGS "-fsanitize=address,undefined")
elseif(QUIB_SANITIZE STREQUAL "thread")
  set(QUIB_SANITIZE_LINK_FLAGS "-fsanitize=thread")
endif()
foreach(target quib ravo fwsvc trace_ravo)
  if(QUIB_SANITIZE_LINK_FLAGS)
    target_link_options(${target} INTERFACE $<INSTALL_INTERFACE:${QUIB_SANITIZE_LINK_FLAGS}>)
  endif()
endforeach()

# ---- libraries and programs -----------------------------------------------------
set_target_properties(ravo PROPERTIES EXPORT_NAME ravosim)
install(TARGETS quib EXPORT quibTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ravo fwsvc trace_ravo EXPORT quibTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${QUIB_INSTALL_PLATFORM_INCLUDEDIR})
install(TARGETS kavdbg kavxml quibsim ravosim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- headers ------------------------------------------------------------------------
# The public headers and exactly what they include (tests/packaging checks
# the list against the includes of the installed headers).
set(QUIB_PUBLIC_HEADERS
    kav/kav.h
    kav/kavosc.h
    kav/kavdbg_wire.h
    quib/Quib.h
    kav/tree/errors/BaseErrorData.h
    kav/tree/errors/ErrorDataSrcExtension.h
    kav/tree/objects/KavExport.h
    kav/tree/objects/kavstl.h)
foreach(header IN LISTS QUIB_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
endforeach()
# The interfaces of the platform's libraries installed with it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/ DESTINATION ${QUIB_INSTALL_PLATFORM_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

# ---- find_package(quib) -----------------------------------------------------------
install(EXPORT quibTargets NAMESPACE quib:: DESTINATION ${QUIB_INSTALL_CMAKEDIR})
set(QUIB_INSTALL_CONFIGDIR ${QUIB_INSTALL_DATADIR}/config)
set(QUIB_INSTALL_MACHINE_FILE ${QUIB_INSTALL_DATADIR}/machine/default.xml)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/quibConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/install/quibConfig.cmake
                              INSTALL_DESTINATION ${QUIB_INSTALL_CMAKEDIR}
                              PATH_VARS QUIB_INSTALL_CONFIGDIR QUIB_INSTALL_MACHINE_FILE)
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/quibConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/quibConfig.cmake ${PROJECT_BINARY_DIR}/install/quibConfigVersion.cmake
        DESTINATION ${QUIB_INSTALL_CMAKEDIR})

# ---- pkg-config -------------------------------------------------------------------------
# The prefix is found from the .pc file's own place, so that an installation
# under another --prefix or a moved tree still resolves.
file(RELATIVE_PATH QUIB_PC_TO_PREFIX /quib-prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /quib-prefix)
string(REGEX REPLACE "/$" "" QUIB_PC_TO_PREFIX "${QUIB_PC_TO_PREFIX}")
set(QUIB_PC_SANITIZE_LIBS "")
if(QUIB_SANITIZE_LINK_FLAGS)
  set(QUIB_PC_SANITIZE_LIBS " ${QUIB_SANITIZE_LINK_FLAGS}")
endif()
foreach(pc quib quib-ravosim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/${pc}.pc.in ${PROJECT_BINARY_DIR}/install/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
