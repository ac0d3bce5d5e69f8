# The Windows host and what makes kap.exe a Windows program. Included by the
# top CMakeLists.txt when building for Windows.
enable_language(RC)

# The command-line splitting and the dialog's text work are plain text code,
# built into the Windows program and, on Linux, into the tests.
add_library(kaphost STATIC
  ${CMAKE_CURRENT_LIST_DIR}/win32_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp)
target_compile_definitions(kaphost PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(kaphost PUBLIC comdlg32 comctl32 ole32 user32)

# kap_windows_program(TARGET): a GUI-subsystem program (no console window)
# that carries the application manifest and needs no DLL beside it.
function(kap_windows_program target)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kap.rc)
  set_property(SOURCE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kap.rc APPEND PROPERTY
    OBJECT_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kap.manifest)
  target_link_options(${target} PRIVATE -mwindows -static)
endfunction()
