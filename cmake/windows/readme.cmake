# The zip's two READMEs: README.txt for Windows users (what kap.exe does,
# where the RTF goes, what the boxes say, --sandbox, --check and the markup
# table, taken from README.md so the two never differ) and README-full.txt,
# README.md itself. Both UTF-8 with a byte order mark (without one, old
# Notepad garbles every character beyond ASCII) and CR LF line ends. And
# the licence, LICENSE.txt, with CR LF line ends too. Included by
# packaging.cmake; writes the three into the build folder.

file(READ ${PROJECT_SOURCE_DIR}/README.md kap_readme)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kap_licence)

# The markup table's rows, one keyword row after the other, as plain text:
# the keywords (and what argument line they take), then what they do,
# indented. Backquotes are markdown's, not the keywords'.
string(REGEX MATCH "\n\\| Keyword \\| Argument \\| What it does \\|\n\\|---\\|---\\|---\\|\n(\\|[^\n]*\n)+"
  kap_table "${kap_readme}")
if(NOT kap_table)
  message(FATAL_ERROR "README.md has no markup table (| Keyword | Argument | What it does |)")
endif()
string(REGEX REPLACE "^\n[^\n]*\n[^\n]*\n" "" kap_rows "${kap_table}")
string(REPLACE "`" "" kap_rows "${kap_rows}")
set(KAP_MARKUP "")
while(NOT kap_rows STREQUAL "")
  string(FIND "${kap_rows}" "\n" kap_end)
  string(SUBSTRING "${kap_rows}" 0 ${kap_end} kap_row)
  math(EXPR kap_end "${kap_end} + 1")
  string(SUBSTRING "${kap_rows}" ${kap_end} -1 kap_rows)
  if(NOT kap_row MATCHES "^\\|([^|]*)\\|([^|]*)\\|(.*)\\|$")
    message(FATAL_ERROR "README.md's markup table has a row of another form: ${kap_row}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" kap_keywords)
  string(STRIP "${CMAKE_MATCH_2}" kap_argument)
  string(STRIP "${CMAKE_MATCH_3}" kap_does)
  if(kap_argument STREQUAL "")
    string(APPEND KAP_MARKUP "${kap_keywords}\n")
  else()
    string(APPEND KAP_MARKUP "${kap_keywords}   (next line: ${kap_argument})\n")
  endif()
  string(APPEND KAP_MARKUP "    ${kap_does}\n")
endwhile()

string(ASCII 239 187 191 kap_bom)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_BINARY_DIR}/generated/README.txt.lf @ONLY)
file(READ ${PROJECT_BINARY_DIR}/generated/README.txt.lf kap_windows_readme)
foreach(kap_text kap_windows_readme kap_readme kap_licence)
  string(REPLACE "\n" "\r\n" ${kap_text} "${${kap_text}}")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${kap_bom}${kap_windows_readme}")
file(WRITE ${PROJECT_BINARY_DIR}/README-full.txt "${kap_bom}${kap_readme}")
file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${kap_licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_SOURCE_DIR}/LICENSE)
