# The library exports exactly the names of the export list and nothing else; the
# Windows DLLs are named collide3d.dll and import only system DLLs. The names come from
# the generator's lists, so the check follows the export list as it grows.
set(_check_exports ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh)
if(WIN32)
  if(NOT COLLIDE3D_OBJDUMP)
    message(FATAL_ERROR "COLLIDE3D_OBJDUMP is not set: the toolchain file names the objdump for the DLL")
  endif()
  add_test(NAME exported_names
           COMMAND bash ${_check_exports} windows ${COLLIDE3D_OBJDUMP} $<TARGET_FILE:collide3d>
                   ${COLLIDE3D_GEN_DIR}/names-windows.txt)
else()
  find_program(COLLIDE3D_NM NAMES nm REQUIRED)
  add_test(NAME exported_names
           COMMAND bash ${_check_exports} linux ${COLLIDE3D_NM} $<TARGET_FILE:collide3d>
                   ${COLLIDE3D_GEN_DIR}/names-linux.txt)
endif()

# The same library and the header against the hand-written interface table, which changes
# only when the interface does: a convention switched in the export list fails here.
if(WIN32)
  set(_abi_kind windows)
  set(_abi_tool ${COLLIDE3D_OBJDUMP})
else()
  set(_abi_kind linux)
  set(_abi_tool ${COLLIDE3D_NM})
endif()
add_test(NAME abi_table
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_abi.sh ${_abi_kind} ${_abi_tool} $<TARGET_FILE:collide3d>
                 ${PROJECT_SOURCE_DIR}/include/collide3d.h ${PROJECT_SOURCE_DIR}/tests/support/abi.txt)

# The export manifest shipped as exports.json against the same library.
add_test(NAME export_manifest
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/check_manifest.sh ${CMAKE_COMMAND}
                 ${COLLIDE3D_GEN_DIR}/manifest.txt ${_abi_kind} ${_abi_tool} $<TARGET_FILE:collide3d>)
