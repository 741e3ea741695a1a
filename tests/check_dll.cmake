cmake_minimum_required(VERSION 3.25)
# Checks that the built DLL is what the host can load: a 32-bit i386 PE file
# that exports exactly the five entry points and imports only system DLLs, and
# that the .def file names those five. The names come from the interface's list
# of exports (KIV_MODULE_EXPORTS in kivcam/exports.h).
# Usage: cmake -DDLL=KivCam.dll -DOBJDUMP=i686-w64-mingw32-objdump
#              -DEXPORTS_HEADER=include/kivcam/exports.h -DDEF=plugin/KivCam.def
#              -P check_dll.cmake

# The list's lines are "  X(NAME, RESULT, PARAMETERS)", each export named DLL
# and NAME. (Read whole: the lines end in backslashes, which a CMake list of
# lines would take as escapes.)
file(READ "${EXPORTS_HEADER}" header)
string(REGEX MATCHALL "\n  X\\([A-Za-z]+," list_items "${header}")
set(expected "")
foreach(item IN LISTS list_items)
  string(REGEX REPLACE "^\n  X\\(([A-Za-z]+),$" "DLL\\1" name "${item}")
  list(APPEND expected ${name})
endforeach()
if(expected STREQUAL "")
  message(FATAL_ERROR "no export found in the list of ${EXPORTS_HEADER}")
endif()
list(SORT expected)

# The .def file: the names after EXPORTS, one a line.
file(STRINGS "${DEF}" def_lines)
set(in_exports FALSE)
set(defined "")
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_@]*$")
    list(APPEND defined ${line})
  endif()
endforeach()
list(SORT defined)
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "${DEF} exports [${defined}], the interface's list [${expected}]")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "${DLL} is not a 32-bit i386 PE file")
endif()

# Export table: the lines "\t[   N] Name" after "[Ordinal/Name Pointer] Table".
# Brackets are replaced first: CMake lists do not split inside them.
string(REPLACE "[" "<" dump "${dump}")
string(REPLACE "]" ">" dump "${dump}")
string(REGEX MATCH "<Ordinal/Name Pointer> Table[^\n]*\n(([ \t]+<[ 0-9]+>[^\n]*\n)*)" _ "${dump}")
string(REGEX MATCHALL "> [^\n]+" found "${CMAKE_MATCH_1}")
set(exports "")
foreach(item IN LISTS found)
  string(REGEX REPLACE "^> " "" name "${item}")
  string(STRIP "${name}" name)
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports are [${exports}], expected exactly [${expected}]")
endif()

# Imports: every "DLL Name:" must be a system DLL.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST allowed AND NOT lower MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${DLL} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "${DLL}: pei-i386, exports [${exports}], imports only system DLLs")
