# Install rules: the two commands, their man pages, the three libraries with their headers (and, in a
# static install, the seam's archive that they link), a CMake package and zel.pc, and the example
# programs when they are built.
#
# Components: "runtime" is what running the commands needs (the commands, the man pages and, in a shared
# build, the libraries it loads); "development" adds the headers, the static archives or link names,
# the CMake package and zel.pc; "examples" is the example programs with their sources. Every path is
# relative to the prefix, so `cmake --install --prefix` may move the install anywhere.
include(CMakePackageConfigHelpers)

# zel_relative_dir(VAR FROM TO): the path from install directory FROM to TO, with no final '/'.
function(zel_relative_dir var from to)
  file(RELATIVE_PATH relative "/prefix/${from}" "/prefix/${to}")
  string(REGEX REPLACE "/$" "" relative "${relative}")
  set(${var} "${relative}" PARENT_SCOPE)
endfunction()

# A shared build must find its libraries from wherever the prefix ends up: look beside the command.
if(BUILD_SHARED_LIBS)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(zel_rpath "${CMAKE_INSTALL_LIBDIR}")
  else()
    zel_relative_dir(zel_bin_to_lib "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}")
    set(zel_rpath "$ORIGIN/${zel_bin_to_lib}")
  endif()
  set_target_properties(dobby-register dobby-check PROPERTIES INSTALL_RPATH "${zel_rpath}")
  # zel::paths loads zel::lists: from beside itself, since a program's RUNPATH serves only the
  # libraries the program itself names.
  set_target_properties(zel_paths zel_lists zel_toolkit PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS dobby-register dobby-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES man/dobby-register.1 man/dobby-check.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# Windows has no man and its editors want CR LF: the package's documents are the pages written for
# Windows (docs/windows/), a short README.txt and LICENSE.txt, each with CR LF line ends.
if(WIN32)
  set(zel_windows_docs)
  foreach(source docs/windows/dobby-register.txt docs/windows/dobby-check.txt docs/windows/README.txt LICENSE)
    get_filename_component(name ${source} NAME_WE)
    set(text ${PROJECT_BINARY_DIR}/windows-docs/${name}.txt)
    add_custom_command(OUTPUT ${text}
                       COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${text} -P
                               ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
                       DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake VERBATIM)
    list(APPEND zel_windows_docs ${text})
  endforeach()
  add_custom_target(zel_windows_docs ALL DEPENDS ${zel_windows_docs})
  list(POP_BACK zel_windows_docs zel_license_text)
  list(POP_BACK zel_windows_docs zel_readme_text)
  install(FILES ${zel_windows_docs} ${zel_license_text} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
  install(FILES ${zel_readme_text} DESTINATION . COMPONENT runtime)  # the first file one sees unpacked
else()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()
# A static install also holds the seam's archive, which the libraries that call the system need;
# a shared library holds its own copy of it.
set(zel_installed_libraries zel_paths zel_lists zel_toolkit)
set(zel_pc_libs "-lzel_toolkit -lzel_paths -lzel_lists")
if(NOT BUILD_SHARED_LIBS)
  list(APPEND zel_installed_libraries zel_platform)
  string(APPEND zel_pc_libs " -lzel_platform")
endif()
install(TARGETS ${zel_installed_libraries} EXPORT zelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY include/zel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        FILES_MATCHING PATTERN "*.h")

set(ZEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zel)
if(WIN32)
  # As the .pc's Libs.private say: a Windows program that links zel links the C++ runtime in, so
  # that it runs with no DLL beside it, whatever toolchain file built it.
  foreach(library zel_paths zel_lists zel_toolkit)
    target_link_options(${library} INTERFACE $<INSTALL_INTERFACE:-static>)
  endforeach()
  # The toolchain file that README.txt names, for cross-compiling against the package.
  install(FILES cmake/mingw-w64-x86_64.cmake DESTINATION ${ZEL_CMAKE_DIR} COMPONENT development)
endif()
install(EXPORT zelTargets NAMESPACE zel:: DESTINATION ${ZEL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/zel-config.cmake.in ${PROJECT_BINARY_DIR}/zel-config.cmake
                              INSTALL_DESTINATION ${ZEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zel-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zel-config.cmake ${PROJECT_BINARY_DIR}/zel-config-version.cmake
        DESTINATION ${ZEL_CMAKE_DIR} COMPONENT development)

# zel.pc names its prefix relative to its own place, as the CMake package does.
set(zel_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(zel_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  zel_relative_dir(zel_pc_up "${zel_pc_dir}" "")
  set(zel_pc_prefix "\${pcfiledir}/${zel_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(zel_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(zel_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# Windows programs link zel statically, and the package has no DLL of the C++ runtime either: with
# `pkg-config --static` they link it in, so that they run with no DLL beside them.
set(zel_pc_libs_private "-pthread")
if(WIN32)
  string(APPEND zel_pc_libs_private " -static")
endif()
configure_file(cmake/zel.pc.in ${PROJECT_BINARY_DIR}/zel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zel.pc DESTINATION ${zel_pc_dir} COMPONENT development)

# The example CGI programs, when built: each beside its source, with the CMakeLists that builds
# them again against this install.
if(TARGET form-echo)
  set(zel_examples_dir ${CMAKE_INSTALL_DATADIR}/zel/examples)
  if(BUILD_SHARED_LIBS AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    zel_relative_dir(zel_example_to_lib "${zel_examples_dir}/form-echo" "${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(form-echo pattern-pages PROPERTIES INSTALL_RPATH "$ORIGIN/${zel_example_to_lib}")
  elseif(BUILD_SHARED_LIBS)
    set_target_properties(form-echo pattern-pages PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(DIRECTORY examples/ DESTINATION ${zel_examples_dir} COMPONENT examples)
  if(WIN32)  # beside dobby-register.exe, which pattern-pages.exe starts by default
    install(TARGETS form-echo pattern-pages RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT examples)
  else()
    install(TARGETS form-echo RUNTIME DESTINATION ${zel_examples_dir}/form-echo COMPONENT examples)
    install(TARGETS pattern-pages RUNTIME DESTINATION ${zel_examples_dir}/pattern-pages COMPONENT examples)
  endif()
endif()

# `cpack` (the windows preset's package step) makes a ZIP of the whole install.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "zel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)  # the programs without their symbols; static archives are never stripped
include(CPack)
