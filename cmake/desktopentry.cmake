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
#
# The entry names every file type the program opens, so that it is offered
# in "Open with" for each; it takes the default for none that already has a
# program. An install into the user's own data folder (~/.local/share)
# outranks the system's entries, so the refreshed cache there would make the
# program the default for every JPEG, PNG and TIFF the user's viewer opened:
# there, each type whose default the install moved from another program to
# this one is given back to that program in the user's list of defaults
# (xdg-mime default, as "Open with" > "Set as default" does).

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
string(REGEX MATCH "\nMimeType=([^\n]*)" _match "${_entry}")
string(REPLACE ";" " " _types "${CMAKE_MATCH_1}")
separate_arguments(_types)

set(_data_home "$ENV{XDG_DATA_HOME}")
if(_data_home STREQUAL "")
  set(_data_home "$ENV{HOME}/.local/share")
endif()
file(REAL_PATH "${_data_home}" _data_home)
file(REAL_PATH "${CMAKE_INSTALL_PREFIX}/${LUMIVEX_INSTALL_DATADIR}" _data_dir)
set(_keep_defaults FALSE)
if("$ENV{DESTDIR}" STREQUAL "" AND _data_dir STREQUAL _data_home)
  find_program(_xdg_mime xdg-mime)
  if(_xdg_mime)
    set(_keep_defaults TRUE)
  else()
    message(STATUS "The desktop's default programs are not checked (xdg-utils is missing)")
  endif()
endif()

# Of the entry's file types, those another program in the system's data
# folders opens (their caches of entries and their lists of defaults): only
# those can lose a default to this install. xdg-mime takes a moment per
# question, so it is asked about these alone.
if(_keep_defaults)
  set(_system_dirs "$ENV{XDG_DATA_DIRS}")
  if(_system_dirs STREQUAL "")
    set(_system_dirs "/usr/local/share:/usr/share")
  endif()
  string(REPLACE ":" ";" _system_dirs "${_system_dirs}")
  set(_handled)
  foreach(_dir IN LISTS _system_dirs)
    foreach(_list mimeinfo.cache defaults.list)
      if(EXISTS "${_dir}/applications/${_list}")
        file(READ "${_dir}/applications/${_list}" _text)
        string(REGEX MATCHALL "\n[^\n=]+=" _found "\n${_text}")
        string(REGEX REPLACE "\n([^\n=;]+)=" "\\1" _found "${_found}")
        list(APPEND _handled ${_found})
      endif()
    endforeach()
  endforeach()
  set(_candidates)
  foreach(_type IN LISTS _types)
    list(FIND _handled "${_type}" _index)
    if(_index GREATER -1)
      list(APPEND _candidates "${_type}")
    endif()
  endforeach()
  set(_types ${_candidates})
endif()

# The default program of each of those types, one "<type>=<entry>" each.
function(lumivex_default_programs result)
  set(_defaults)
  foreach(_type IN LISTS _types)
    execute_process(COMMAND "${_xdg_mime}" query default "${_type}" OUTPUT_VARIABLE _program
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND _defaults "${_type}=${_program}")
  endforeach()
  set(${result} "${_defaults}" PARENT_SCOPE)
endfunction()
if(_keep_defaults)
  lumivex_default_programs(_defaults_before)
endif()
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

if(_keep_defaults)
  lumivex_default_programs(_defaults_after)
  foreach(_before _after IN ZIP_LISTS _defaults_before _defaults_after)
    string(REGEX REPLACE "^[^=]*=" "" _program "${_before}")
    string(REGEX REPLACE "=.*" "" _type "${_before}")
    if(NOT _program STREQUAL "" AND NOT _program STREQUAL "${LUMIVEX_DESKTOP_ID}.desktop"
       AND _after STREQUAL "${_type}=${LUMIVEX_DESKTOP_ID}.desktop")
      message(STATUS "Kept as the default for ${_type}: ${_program}")
      execute_process(COMMAND "${_xdg_mime}" default "${_program}" "${_type}" RESULT_VARIABLE _result)
      if(NOT _result EQUAL 0)
        message(WARNING "xdg-mime default ${_program} ${_type} failed: ${_result}")
      endif()
    endif()
  endforeach()
endif()
