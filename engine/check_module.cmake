# cmake -DMODULE=dll -DOBJDUMP=objdump -DEXPORT=name|none -DVERSION_OFFSET=n
#       -DVERSION_TEXT=text -P check_module.cmake
# Fails when the engine module imports anything, lacks base relocations,
# does not export exactly EXPORT, or the daemon's reading of the version
# (bytes from VERSION_OFFSET up to the first NUL, at most 1023, searched for
# "version " and more than four bytes after it) would not find VERSION_TEXT.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${MODULE}: objdump failed")
endif()
# The linker always writes the terminating import descriptor (20 bytes);
# an empty table is that descriptor alone, naming no DLL.
if(dump MATCHES "DLL Name:" OR NOT dump MATCHES "Entry 1 [0-9a-f]+ 0+(14)? Import Directory")
  message(FATAL_ERROR "${MODULE}: the import table is not empty")
endif()
if(dump MATCHES "Entry 5 0+ 0+ Base Relocation Directory")
  message(FATAL_ERROR "${MODULE}: no base relocations")
endif()
# Export names: the lines of the name table, up to the next empty line.
set(table "")
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start GREATER -1)
  string(SUBSTRING "${dump}" ${start} -1 table)
  string(FIND "${table}" "\n\n" stop)
  string(SUBSTRING "${table}" 0 ${stop} table)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] +[^\n]+" exports "${table}")
set(names)
foreach(line ${exports})
  string(REGEX REPLACE "^\\[ *[0-9]+\\] +" "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(EXPORT STREQUAL "none")
  if(names)
    message(FATAL_ERROR "${MODULE}: exports ${names}, expected none")
  endif()
elseif(NOT names STREQUAL EXPORT)
  message(FATAL_ERROR "${MODULE}: exports '${names}', expected ${EXPORT}")
endif()
file(READ ${MODULE} bytes HEX OFFSET ${VERSION_OFFSET} LIMIT 1023)
string(HEX "${VERSION_TEXT}" wanted)
# Pairs of hex digits that are not "00": bytes before the first NUL.
set(byte "([1-9a-f][0-9a-f]|0[1-9a-f])")
if(NOT VERSION_TEXT MATCHES "^version .....")
  message(FATAL_ERROR "VERSION_TEXT '${VERSION_TEXT}' is no version text")
endif()
if(NOT bytes MATCHES "^${byte}*${wanted}00")
  message(FATAL_ERROR "${MODULE}: \"${VERSION_TEXT}\" does not follow byte ${VERSION_OFFSET} before a NUL")
endif()
