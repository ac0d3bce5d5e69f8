# The WebAssembly build (emcmake cmake): the conversion core and the memory
# host, with the browser's entry instead of the POSIX host and the kap
# program. Gives kap_web.js and kap_web.wasm in the build folder.
add_executable(kap_web web/kap_web.cpp)
target_link_libraries(kap_web PRIVATE kapweb)
set_target_properties(kap_web PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# No file system emulation: the memory host is the only file system.
target_link_options(kap_web PRIVATE --bind
  -sMODULARIZE=1 -sEXPORT_NAME=createKap -sENVIRONMENT=web
  -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1)
