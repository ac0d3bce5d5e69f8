# The Windows Installer package, kap-VERSION-x64.msi, and its SHA-256 in
# kap-VERSION-x64.msi.sha256 (as sha256sum writes it), built by wixl from
# kap.wxs.in beside this file.
#
# Run by CPack after it has made the zip (the package step of the cross
# build): the package takes kap.exe, README.txt, README-full.txt and
# LICENSE.txt from the folder the zip was made of, so both carry the same
# bytes, and lands beside the zip. Run alone, for a package of another
# version from the same files:
#   cmake -DKAP_MSI_FILES=FOLDER -DKAP_MSI_VERSION=1.0.1 -DKAP_MSI_OUTPUT=FOLDER -P cmake/windows/msi.cmake
if(DEFINED CPACK_GENERATOR)
  if(NOT CPACK_GENERATOR STREQUAL "ZIP")
    return()
  endif()
  set(KAP_MSI_FILES "${CPACK_TEMPORARY_DIRECTORY}")
  set(KAP_MSI_VERSION "${CPACK_PACKAGE_VERSION}")
  set(KAP_MSI_OUTPUT "${CPACK_PACKAGE_DIRECTORY}")
endif()
foreach(name KAP_MSI_FILES KAP_MSI_VERSION KAP_MSI_OUTPUT)
  if(NOT ${name})
    message(FATAL_ERROR "msi.cmake: ${name} is not set")
  endif()
endforeach()

# Windows Installer compares the first three fields of the version, each at
# most 255.255.65535; a fourth would be ignored in that comparison, so an
# upgrade that changes only it would not be one.
if(NOT KAP_MSI_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" OR CMAKE_MATCH_1 GREATER 255
    OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "msi.cmake: the version ${KAP_MSI_VERSION} is no Windows Installer product version")
endif()

find_program(KAP_WIXL wixl)
if(NOT KAP_WIXL)
  message(FATAL_ERROR "msi.cmake: wixl is missing (apt-get install wixl)")
endif()

set(kap_name "kap-${KAP_MSI_VERSION}-x64.msi")
set(kap_work "${KAP_MSI_OUTPUT}/_kap-msi-${KAP_MSI_VERSION}")
file(REMOVE_RECURSE "${kap_work}")
file(MAKE_DIRECTORY "${kap_work}")
set(kap_size 0)
foreach(file kap.exe README.txt README-full.txt LICENSE.txt)
  if(NOT EXISTS "${KAP_MSI_FILES}/${file}")
    message(FATAL_ERROR "msi.cmake: ${KAP_MSI_FILES} has no ${file}")
  endif()
  file(COPY_FILE "${KAP_MSI_FILES}/${file}" "${kap_work}/${file}")
  file(SIZE "${KAP_MSI_FILES}/${file}" size)
  math(EXPR kap_size "${kap_size} + ${size}")
endforeach()
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/../../host/win32/kap.ico" "${kap_work}/kap.ico")
math(EXPR KAP_MSI_SIZE_KB "(${kap_size} + 1023) / 1024")
# One product code per version, made from the upgrade code and the version.
string(UUID KAP_MSI_PRODUCT_CODE NAMESPACE 9D8AD82B-3BF1-4D6B-94F4-406BD7BE9D4B
  NAME "kap-x64-${KAP_MSI_VERSION}" TYPE SHA1 UPPER)
configure_file("${CMAKE_CURRENT_LIST_DIR}/kap.wxs.in" "${kap_work}/kap.wxs" @ONLY)

# wixl refuses an element it does not know, but only warns of an attribute
# it does not know and then leaves it out: any word on standard error fails.
execute_process(COMMAND "${KAP_WIXL}" -a x64 -o "${KAP_MSI_OUTPUT}/${kap_name}" kap.wxs
  WORKING_DIRECTORY "${kap_work}" RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  file(REMOVE "${KAP_MSI_OUTPUT}/${kap_name}")
  message(FATAL_ERROR "msi.cmake: wixl failed (${status}):\n${said}")
endif()
file(REMOVE_RECURSE "${kap_work}")

file(SHA256 "${KAP_MSI_OUTPUT}/${kap_name}" kap_hash)
file(WRITE "${KAP_MSI_OUTPUT}/${kap_name}.sha256" "${kap_hash}  ${kap_name}\n")
message(STATUS "KAP: ${KAP_MSI_OUTPUT}/${kap_name} and its .sha256 made")
