# zel_add_library(name [PLATFORM] sources... [USES library...]): one public library of the site, as
# zel::name. PLATFORM compiles the operating system seam into it; USES links it to other libraries
# of the site. A test build then also has zel_name_faults, the same library on the seam's
# fault-injection table (through the _faults twins of what it uses), for the tests that make
# calls fail.
function(zel_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PLATFORM" "" "USES")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  if(arg_PLATFORM)
    add_library(zel_${name} ${sources} $<TARGET_OBJECTS:zel_platform>)
  else()
    add_library(zel_${name} ${sources})
  endif()
  add_library(zel::${name} ALIAS zel_${name})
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
  if(arg_PLATFORM AND ZEL_BUILD_TESTS)
    add_library(zel_${name}_faults STATIC ${sources} $<TARGET_OBJECTS:zel_platform_faults>)
  elseif(arg_USES AND ZEL_BUILD_TESTS)
    add_library(zel_${name}_faults STATIC ${sources})
  endif()
  if(TARGET zel_${name}_faults)
    foreach(used IN LISTS arg_USES)
      target_link_libraries(zel_${name}_faults PRIVATE zel_${used}_faults)
    endforeach()
    target_include_directories(zel_${name}_faults PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(zel_${name}_faults PUBLIC ZEL_FAULT_INJECTION)
    target_compile_features(zel_${name}_faults PUBLIC cxx_std_20)
    target_link_libraries(zel_${name}_faults PRIVATE zel_options)
  endif()
endfunction()
