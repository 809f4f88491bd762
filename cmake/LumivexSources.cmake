# The product's sources, layer by layer: the one list both the native build
# (CMakeLists.txt, host/CMakeLists.txt) and the studio's WebAssembly build
# (web/CMakeLists.txt) compile. Full paths, so that either can include this
# file from anywhere. The layers, each using only those below it:
#   include    lumivex/plugin.h, the contract (a header only)
#   geometry   the shape's figures           (include)
#   platform   settings files and lookup     (include)
#   plugin     the run: settings to record   (geometry, platform, include)
#   shape      the record as mesh, notes and exports (plugin and all below)
#   host       lumivex-host                  (shape and all below)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH lumivex_root)

set(LUMIVEX_GEOMETRY_SOURCES
  ${lumivex_root}/geometry/uShapeGrid.cpp
  ${lumivex_root}/geometry/uPanelUnit.cpp
  ${lumivex_root}/geometry/uQuadAngles.cpp)

set(LUMIVEX_PLATFORM_SOURCES
  ${lumivex_root}/platform/uPrivateProfile.cpp
  ${lumivex_root}/platform/uSettingsFile.cpp
  ${lumivex_root}/platform/uUnicodeText.cpp)

# The plug-in's core; its two exports are a file of their own, compiled into
# the plug-in module (and the studio, which calls them as a host does).
set(LUMIVEX_PLUGIN_SOURCES
  ${lumivex_root}/plugin/uPanelConfig.cpp
  ${lumivex_root}/plugin/uBuildShape.cpp)
set(LUMIVEX_PLUGIN_EXPORTS_SOURCES ${lumivex_root}/plugin/uPluginExports.cpp)

# Loading the plug-in at run time, as a host does, its file checked first;
# lumivex-host loads and runs it in a child process (uPluginProcess).
set(LUMIVEX_LOADER_SOURCES ${lumivex_root}/host/uPluginLoader.cpp
  ${lumivex_root}/host/uLibraryCheck.cpp ${lumivex_root}/host/uPluginProcess.cpp
  ${lumivex_root}/host/uStandardOutput.cpp)

# The shape layer: what a host does with a finished record - the mesh, notes
# on missing units and faces, exports as bytes, the units' colours and the
# settings explained. lumivex-host, the studio and lumivex_mesh (the add-on's
# C library, built from LUMIVEX_MESH_LIBRARY_SOURCES) compile these.
set(LUMIVEX_SHAPE_SOURCES
  ${lumivex_root}/shape/uShapeMesh.cpp
  ${lumivex_root}/shape/uShapeNotes.cpp
  ${lumivex_root}/shape/uMeshExport.cpp
  ${lumivex_root}/shape/uPrintSolids.cpp
  ${lumivex_root}/shape/uPrint3mf.cpp
  ${lumivex_root}/shape/uUnitColours.cpp
  ${lumivex_root}/shape/uSettingsExplain.cpp
  ${lumivex_root}/shape/uOutputFormats.cpp
  ${lumivex_root}/shape/uPrintOptions.cpp
  ${lumivex_root}/shape/uShapeExport.cpp
  ${lumivex_root}/shape/uSettingsCopy.cpp
  ${lumivex_root}/shape/uSettingsEdit.cpp
  ${lumivex_root}/shape/uShapeRun.cpp)
set(LUMIVEX_MESH_LIBRARY_SOURCES ${lumivex_root}/shape/uMeshLibrary.cpp)

# lumivex-host's own library: the output plan, checks and whole-file writes
# (each system's file code is added by host/CMakeLists.txt), the settings
# read once, the run's summary, the picture (its font and PNG encoder), the progress
# line, the command line's words (unknown options, --help), the console and
# the interrupt clean-up.
set(LUMIVEX_HOST_SOURCES
  ${lumivex_root}/host/system/uFileIdentity.cpp
  ${lumivex_root}/host/output/uOutputCheck.cpp
  ${lumivex_root}/host/output/uOutputFile.cpp
  ${lumivex_root}/host/output/uOutputPlan.cpp
  ${lumivex_root}/host/system/uSignalCleanup.cpp
  ${lumivex_root}/host/system/uUtf8Text.cpp
  ${lumivex_root}/host/uSettingsSnapshot.cpp
  ${lumivex_root}/host/uImage.cpp
  ${lumivex_root}/host/uTextFont.cpp
  ${lumivex_root}/host/uShapeRender.cpp
  ${lumivex_root}/host/uProgressLine.cpp
  ${lumivex_root}/host/uCommandLine.cpp
  ${lumivex_root}/host/uRunSummary.cpp
  ${lumivex_root}/host/system/uConsoleText.cpp
  ${lumivex_root}/host/uHostVersion.cpp)
