# Lays out the installer's payload from what the build produced. Run as a script (cmake -P):
#   PAYLOAD    the payload folder; it is made anew
#   PREFIX     the install prefix that the disk payload ("HD") mirrors
#   VERSION    the product version, written into each package's Contents/Info.ini
#   APP        the built application; FILTER and AUTOLAYER the built plug-ins (empty: not built yet)
#   APP_PACKAGE, FILTER_PACKAGE, AUTOLAYER_PACKAGE
#              a package folder the build laid out itself; staged as it is, in place of the above
#   SUPPORT    a folder of the product's support files (skipped when it does not exist)
#   FACTORY    the factory settings and presets, one folder per filter or preset group (skipped
#              when it does not exist)
#
#   files/HD<PREFIX>/share/Quorvane/Tolvan 3/TolvanApp.app     the application, where the
#                                                              external-editor list looks for it
#   files/HD<PREFIX>/share/Quorvane/Tolvan 3/...               the support files
#   files/HD<PREFIX>/share/Quorvane/Tolvan 3/<group>/*.f1s     the factory settings and presets
#   files/PHOTOSHOP_PLUGINS/TolvanFilter.plugin, TolvanAutoLayer.plugin
#   files/PHOTOSHOP, files/LIGHTROOM, PlugIn, AutoLayer, Standalone
foreach(required PAYLOAD PREFIX VERSION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "StagePayload.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${PAYLOAD}")
set(files "${PAYLOAD}/files")
set(product "${files}/HD${PREFIX}/share/Quorvane/Tolvan 3")
file(MAKE_DIRECTORY "${product}" "${files}/PHOTOSHOP" "${files}/PHOTOSHOP_PLUGINS" "${files}/LIGHTROOM"
  "${PAYLOAD}/PlugIn" "${PAYLOAD}/AutoLayer" "${PAYLOAD}/Standalone")

# A package: Contents/Info.ini names it, its version and its executable in Contents/bin.
function(stage_package folder name binary)
  get_filename_component(file_name "${binary}" NAME)
  file(WRITE "${folder}/Contents/Info.ini"
    "CFBundleName=${name}\nCFBundleVersion=${VERSION}\nCFBundleExecutable=bin/${file_name}\n")
  file(COPY "${binary}" DESTINATION "${folder}/Contents/bin" USE_SOURCE_PERMISSIONS)
endfunction()

# A package the build laid out itself (Contents/Info.ini, library, resources), copied whole.
function(stage_package_folder folder source)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY "${source}/" DESTINATION "${folder}" USE_SOURCE_PERMISSIONS)
endfunction()

if(APP_PACKAGE)
  stage_package_folder("${product}/TolvanApp.app" "${APP_PACKAGE}")
elseif(APP)
  stage_package("${product}/TolvanApp.app" TolvanApp "${APP}")
endif()
if(SUPPORT AND IS_DIRECTORY "${SUPPORT}")
  file(COPY "${SUPPORT}/" DESTINATION "${product}")
endif()
if(FACTORY AND IS_DIRECTORY "${FACTORY}")
  file(COPY "${FACTORY}/" DESTINATION "${product}")
endif()
if(FILTER_PACKAGE)
  stage_package_folder("${files}/PHOTOSHOP_PLUGINS/TolvanFilter.plugin" "${FILTER_PACKAGE}")
  file(WRITE "${PAYLOAD}/PlugIn/TolvanFilter.plugin" "")
elseif(FILTER)
  stage_package("${files}/PHOTOSHOP_PLUGINS/TolvanFilter.plugin" TolvanFilter "${FILTER}")
  file(WRITE "${PAYLOAD}/PlugIn/TolvanFilter.plugin" "")
endif()
if(AUTOLAYER_PACKAGE)
  stage_package_folder("${files}/PHOTOSHOP_PLUGINS/TolvanAutoLayer.plugin" "${AUTOLAYER_PACKAGE}")
  stage_package_folder("${PAYLOAD}/AutoLayer/TolvanAutoLayer.plugin" "${AUTOLAYER_PACKAGE}")
elseif(AUTOLAYER)
  stage_package("${files}/PHOTOSHOP_PLUGINS/TolvanAutoLayer.plugin" TolvanAutoLayer "${AUTOLAYER}")
  file(WRITE "${PAYLOAD}/AutoLayer/TolvanAutoLayer.plugin" "")
endif()
