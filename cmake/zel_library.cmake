# zel_add_library(name [PLATFORM] sources... [USES library...]): one public library of the site, as
# zel::name. PLATFORM links it privately to the operating system seam (zel_platform); USES links
# it privately to other libraries of the site.
function(zel_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PLATFORM" "" "USES")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  add_library(zel_${name} ${sources})
  add_library(zel::${name} ALIAS zel_${name})
  if(arg_PLATFORM)
    target_link_libraries(zel_${name} PRIVATE zel_platform)
  endif()
  foreach(used IN LISTS arg_USES)
    target_link_libraries(zel_${name} PRIVATE zel_${used})
  endforeach()
  set_target_properties(zel_${name} PROPERTIES OUTPUT_NAME zel_${name} EXPORT_NAME ${name}
                        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(zel_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(zel_${name} PUBLIC cxx_std_20)
  # The project's warnings and sanitizer flags, taken as plain private options so that the installed
  # package does not mention the build-only zel_options target.
  target_compile_options(zel_${name} PRIVATE $<TARGET_PROPERTY:zel_options,INTERFACE_COMPILE_OPTIONS>)
  target_link_options(zel_${name} PRIVATE $<TARGET_PROPERTY:zel_options,INTERFACE_LINK_OPTIONS>)
  target_include_directories(zel_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # A shared library exports its part of the public API alone (cmake/zel_exports.map).
  if(BUILD_SHARED_LIBS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(zel_${name} PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/zel_exports.map")
    set_property(TARGET zel_${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/zel_exports.map)
  endif()
endfunction()
