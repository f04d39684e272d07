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
# program. Where no list of defaults names one, the desktop takes the first
# entry of the data folders (the user's, then $XDG_DATA_DIRS in order) that
# opens the type, and within one folder the first by name. An install into
# the user's own data folder (~/.local/share), or into one ahead of the
# system's (/usr/local/share), outranks the system's entries, so the
# refreshed cache there would make the program the default for every JPEG,
# PNG and TIFF the viewer opened: each type whose default the install moved
# from another program to this one is given back to that program, for the
# user in the user's list of defaults (xdg-mime default, as "Open with" >
# "Set as default" does), for everyone in the list beside the entry
# (<prefix>/share/applications/mimeapps.list, whose other lines stay), the
# defaults compared being those of a user with no list of his own. The
# package, in /usr/share, writes no list: the ones there belong to the
# desktops.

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
# Whose defaults are kept: "user" or "everyone" (or none). Everyone's are
# those xdg-mime names with the user's own lists out of sight.
set(_keep_defaults "")
set(_query_env)
if("$ENV{DESTDIR}" STREQUAL "" AND NOT _data_dir STREQUAL "/usr/share")
  find_program(_xdg_mime xdg-mime)
  if(NOT _xdg_mime)
    message(STATUS "The desktop's default programs are not checked (xdg-utils is missing)")
  elseif(_data_dir STREQUAL _data_home)
    set(_keep_defaults "user")
  else()
    set(_keep_defaults "everyone")
    set(_nobody "${LUMIVEX_DESKTOP_STAGING}/no-home")
    set(_query_env "XDG_CONFIG_HOME=${_nobody}/config" "XDG_DATA_HOME=${_nobody}/data" "HOME=${_nobody}")
    set(_everyones_list "${_data_dir}/applications/mimeapps.list")
  endif()
endif()

# Of the entry's file types, those another program in the system's data
# folders opens (their caches of entries and their lists of defaults, this
# program's own place in them left out): only those can lose a default to
# this install. xdg-mime takes a moment per question, so it is asked about
# these alone.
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
        string(REPLACE "${LUMIVEX_DESKTOP_ID}.desktop;" "" _text "${_text}")
        string(REGEX MATCHALL "\n[^\n=]+=[^\n;]" _found "\n${_text}")
        string(REGEX REPLACE "\n([^\n=;]+)=[^\n;]" "\\1" _found "${_found}")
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
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${_query_env} "${_xdg_mime}" query default "${_type}"
                    OUTPUT_VARIABLE _program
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

# Adds "<type>=<program>;" to the group [Default Applications] of a list of
# defaults (made if missing) for each "<type>=<program>" of ARGN whose type
# the group does not name yet; the list's other lines stay as they are. The
# new list replaces the old one whole.
function(lumivex_add_defaults list)
  set(_text "")
  if(EXISTS "${list}")
    file(READ "${list}" _text)
  endif()
  set(_group "[Default Applications]")
  string(FIND "\n${_text}" "\n${_group}" _at)
  if(_at EQUAL -1)
    if(NOT _text STREQUAL "" AND NOT _text MATCHES "\n$")
      string(APPEND _text "\n")
    endif()
    string(APPEND _text "${_group}\n")
    string(LENGTH "${_text}" _at)
    set(_section "")
  else()
    # After the group's first line; the group ends at the next one.
    string(SUBSTRING "${_text}" ${_at} -1 _rest)
    string(FIND "${_rest}" "\n" _eol)
    if(_eol EQUAL -1)
      string(APPEND _text "\n")
      string(LENGTH "${_text}" _at)
    else()
      math(EXPR _at "${_at} + ${_eol} + 1")
    endif()
    string(SUBSTRING "${_text}" ${_at} -1 _section)
    string(FIND "\n${_section}" "\n[" _end)
    if(NOT _end EQUAL -1)
      string(SUBSTRING "${_section}" 0 ${_end} _section)
    endif()
  endif()
  set(_lines "")
  foreach(_default IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" _type "${_default}")
    string(FIND "\n${_section}" "\n${_type}=" _named)
    if(_named EQUAL -1)
      string(APPEND _lines "${_default};\n")
    endif()
  endforeach()
  if(_lines STREQUAL "")
    return()
  endif()
  string(SUBSTRING "${_text}" 0 ${_at} _before)
  string(SUBSTRING "${_text}" ${_at} -1 _after)
  file(WRITE "${list}.new" "${_before}${_lines}${_after}")
  file(RENAME "${list}.new" "${list}")
endfunction()

if(_keep_defaults)
  lumivex_default_programs(_defaults_after)
  set(_given_back)
  foreach(_before _after IN ZIP_LISTS _defaults_before _defaults_after)
    string(REGEX REPLACE "^[^=]*=" "" _program "${_before}")
    string(REGEX REPLACE "=.*" "" _type "${_before}")
    if(NOT _program STREQUAL "" AND NOT _program STREQUAL "${LUMIVEX_DESKTOP_ID}.desktop"
       AND _after STREQUAL "${_type}=${LUMIVEX_DESKTOP_ID}.desktop")
      message(STATUS "Kept as the default for ${_type}: ${_program}")
      list(APPEND _given_back "${_before}")
      if(_keep_defaults STREQUAL "user")
        execute_process(COMMAND "${_xdg_mime}" default "${_program}" "${_type}" RESULT_VARIABLE _result)
        if(NOT _result EQUAL 0)
          message(WARNING "xdg-mime default ${_program} ${_type} failed: ${_result}")
        endif()
      endif()
    endif()
  endforeach()
  if(_keep_defaults STREQUAL "everyone" AND _given_back)
    message(STATUS "In the list of everyone's defaults: ${_everyones_list}")
    lumivex_add_defaults("${_everyones_list}" ${_given_back})
  endif()
endif()
