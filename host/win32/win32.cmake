# The Windows host and what makes kap.exe a Windows program. Included by the
# top CMakeLists.txt when building for Windows.
enable_language(RC)

# The door (host), the sandbox and the output's replacement, cut as the
# POSIX host is; the command-line splitting, the dialog's and the names'
# text work are plain text code, built into the Windows program and, on
# Linux, into the tests.
add_library(kaphost STATIC
  ${CMAKE_CURRENT_LIST_DIR}/host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sandbox_names.cpp)
target_compile_definitions(kaphost PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(kaphost PUBLIC comdlg32 comctl32 ole32 user32)

configure_file(${CMAKE_CURRENT_LIST_DIR}/kap.manifest.in ${PROJECT_BINARY_DIR}/generated/kap.manifest @ONLY)

# kap_windows_program(TARGET): a GUI-subsystem program (no console window)
# that carries the manifest, the icon and the version information, and needs
# no DLL beside it.
function(kap_windows_program target)
  set(rc ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kap.rc)
  target_sources(${target} PRIVATE ${rc})
  # The generated folder holds the manifest and app/version.h.
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS
    ${PROJECT_BINARY_DIR}/generated/kap.manifest
    ${PROJECT_BINARY_DIR}/generated/app/version.h
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kap.ico)
  target_link_options(${target} PRIVATE -mwindows -static)
endfunction()
