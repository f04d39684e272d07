# Run at install time (install(SCRIPT), after install(CODE) has set
# LUMIVEX_DESKTOP_TEMPLATE, LUMIVEX_DESKTOP_STAGING, LUMIVEX_DESKTOP_ID,
# LUMIVEX_INSTALL_BINDIR and LUMIVEX_INSTALL_DATADIR).
#
# Writes the desktop entry with the installed command's absolute path in Exec
# and TryExec: the menu and "Open with" then find the program whatever the
# PATH holds (~/.local/bin is on it only after a login that found it). A
# direct install (no DESTDIR, so not the package's staging) then refreshes the
# desktop's caches of entries and file types in the prefix; the package's
# are refreshed by the system's triggers.

set(_command "${CMAKE_INSTALL_PREFIX}/${LUMIVEX_INSTALL_BINDIR}/lumivex")

# Exec: the command is quoted when it holds a reserved character, with '"',
# '`', '$' and '\' escaped inside the quotes; '%' is doubled. Then both keys
# take the escapes of every string value ('\' doubled).
set(_exec "${_command}")
string(REPLACE "%" "%%" _exec "${_exec}")
if(_exec MATCHES "[][ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  string(REPLACE "\"" "\\\"" _exec "${_exec}")
  string(REPLACE "`" "\\`" _exec "${_exec}")
  string(REPLACE "$" "\\$" _exec "${_exec}")
  set(_exec "\"${_exec}\"")
endif()
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\\" "\\\\" _tryexec "${_command}")

file(READ "${LUMIVEX_DESKTOP_TEMPLATE}" _entry)
string(REPLACE "@EXEC@" "${_exec}" _entry "${_entry}")
string(REPLACE "@TRYEXEC@" "${_tryexec}" _entry "${_entry}")

# One staging folder per destination, so that installs into several
# prefixes at once do not write each other's entry.
string(SHA1 _destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(_staged "${LUMIVEX_DESKTOP_STAGING}/${_destination}/${LUMIVEX_DESKTOP_ID}.desktop")
file(WRITE "${_staged}" "${_entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${LUMIVEX_INSTALL_DATADIR}/applications" TYPE FILE
     FILES "${_staged}")
file(REMOVE_RECURSE "${LUMIVEX_DESKTOP_STAGING}/${_destination}")

function(lumivex_refresh_cache tool package folder)
  # A variable of its own per tool: find_program keeps what it found.
  find_program(_program_${tool} ${tool})
  set(_program "${_program_${tool}}")
  if(NOT _program)
    message(STATUS "Not refreshed (${package} is missing): ${folder}")
    return()
  endif()
  message(STATUS "Refreshing: ${folder}")
  execute_process(COMMAND "${_program}" "${folder}" RESULT_VARIABLE _result OUTPUT_QUIET)
  if(NOT _result EQUAL 0)
    message(WARNING "${tool} ${folder} failed: ${_result}")
  endif()
endfunction()

if("$ENV{DESTDIR}" STREQUAL "")
  lumivex_refresh_cache(update-desktop-database desktop-file-utils
                        "${CMAKE_INSTALL_PREFIX}/${LUMIVEX_INSTALL_DATADIR}/applications")
  lumivex_refresh_cache(update-mime-database shared-mime-info "${CMAKE_INSTALL_PREFIX}/${LUMIVEX_INSTALL_DATADIR}/mime")
endif()
