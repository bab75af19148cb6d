# cmake -DMODULE=dll -DOBJDUMP=objdump -DEXPORT=name|none -P check_module.cmake
# Fails when the engine module imports anything, lacks base relocations,
# does not export exactly EXPORT, or its "version " text lies outside bytes
# 720 to 1742 of the file.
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
file(READ ${MODULE} bytes HEX)
string(FIND "${bytes}" "76657273696f6e20" at)   # "version "
math(EXPR offset "${at} / 2")
if(at LESS 0 OR NOT at MATCHES "^[0-9]*[02468]$" OR offset LESS 720 OR offset GREATER 1742)
  message(FATAL_ERROR "${MODULE}: \"version \" at byte ${offset}, not within 720 to 1742")
endif()
