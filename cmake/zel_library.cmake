# zel_add_library(name sources...): one public library of the site, as zel::name.
function(zel_add_library name)
  add_library(zel_${name} ${ARGN})
  add_library(zel::${name} ALIAS zel_${name})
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
endfunction()
