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
  target_link_libraries(zel_${name} PRIVATE $<BUILD_INTERFACE:zel_options>)
endfunction()
