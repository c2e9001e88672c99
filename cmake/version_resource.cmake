# VERSIONINFO resources for the Windows build: every executable and DLL of the project carries the
# project's four-part version (KESTROM_FILE_VERSION), compiled by the toolchain's resource compiler
# (windres), which is what ReadFileVersion reads there. On other platforms the programs embed a
# version marker instead, and the function below does nothing.
if(WIN32)
  enable_language(RC)
endif()
set(KESTROM_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_resource.rc.in)

# kestrom_add_version_resource(<target> <description> <file name>): gives `target`, an executable
# or a shared library, a VERSIONINFO resource naming `description` and its file name.
function(kestrom_add_version_resource target description file_name)
  if(NOT WIN32)
    return()
  endif()
  string(REPLACE "." "," KESTROM_RC_VERSION "${KESTROM_FILE_VERSION}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(KESTROM_RC_FILETYPE VFT_APP)
  else()
    set(KESTROM_RC_FILETYPE VFT_DLL)
  endif()
  set(KESTROM_RC_DESCRIPTION "${description}")
  set(KESTROM_RC_FILE_NAME "${file_name}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/version_resource/${target}.rc)
  configure_file(${KESTROM_VERSION_RESOURCE_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
