# The program folder "cmake --install <build> --prefix DIR" lays out in DIR: what
# cmake/Installed.cmake lists (the programs at the top, the libraries in the library folder lib/,
# scmd's systemd unit naming DIR, a default settings file only when DIR has none, so that a
# reinstall keeps the administrator's settings and stored password) and the record and event
# folders. Programs run on $ORIGIN/lib, so the folder works wherever it is. Nothing of the tests,
# benchmarks or scripts/run goes there.
#
# No one but root changes what a program runs or loads. Installed by root, the programs, scmd's
# unit and lib/ with everything in it are root's and writable by root alone (lib/ 0755, holding
# the installed libraries and nothing else: whatever else is found there is removed). DIR,
# RecvData/ and Log/ are shared with the group "kelvadon" (scripts/setup makes it), whose members
# run the console: the group's, with the setgid bit and group-write (2775 when the install makes
# them), so that the root service and a member's console append to each other's day files; DIR
# also has the sticky bit (3775), so nobody renames or deletes a file of another owner there,
# while members and the console's FTP server still add files. Every install, a reinstall too,
# does that again and takes nothing else away from what it finds; day and event files of root's
# group (made while the folders were not the group's) become the group's, and the group's day and
# event files group-writable. The settings file holds the enciphered POP password: root's, 0660,
# never readable by other users.
#
# Every file is written anew at each install (a new file, never the old one rewritten), so a
# program still running keeps the files it started with until it is restarted, and no file left
# there by someone else passes as up to date.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/kelvadon CACHE PATH "The program folder to install into" FORCE)
endif()

# The folders first, so that everything installed into them takes their group.
install(CODE "set(library_folder [[${KELVADON_LIBRARY_FOLDER}]])
  set(unit_file [[${KELVADON_UNIT_FILE}]])
  set(settings_file [[${KELVADON_SETTINGS_FILE}]])")
install(CODE [[
  set(ENV{CMAKE_INSTALL_ALWAYS} 1)
  set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(libdir "${dir}/${library_folder}")
  set(shared "${dir}" "${dir}/RecvData" "${dir}/Log")
  set(made)
  foreach(folder IN LISTS shared libdir)
    if(NOT IS_DIRECTORY "${folder}")
      message(STATUS "Installing: ${folder}")
      file(MAKE_DIRECTORY "${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()

  execute_process(COMMAND id -u OUTPUT_VARIABLE installer OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(as_root FALSE)
  if(installer STREQUAL "0")
    set(as_root TRUE)
    # The program folder and the library folder are root's whoever made them.
    execute_process(COMMAND chown 0 "${dir}")
    execute_process(COMMAND chown 0:0 "${libdir}")
  endif()
  # Written by its owner alone (the setgid bit a new folder takes from DIR goes too).
  execute_process(COMMAND chmod u=rwx,go=rx,-s "${libdir}")

  execute_process(COMMAND getent group kelvadon OUTPUT_QUIET RESULT_VARIABLE missing)
  if(missing)
    message(WARNING "The group kelvadon does not exist, so ${dir}, its RecvData/ and Log/ are not "
      "shared with it and a console run by anyone but root cannot write the day files there: "
      "run scripts/setup (or \"groupadd --system kelvadon\") and install again.")
    set(group_shared FALSE)
  else()
    # The day and event files first, while their folders are still as they were: those of root's
    # group or of kelvadon (made there by root under another mask) become the group's, writable.
    execute_process(
      COMMAND find "${dir}/RecvData" "${dir}/Log" -maxdepth 1 -type f
        "(" -group 0 -o -group kelvadon ")" -exec chgrp -h kelvadon {} + -exec chmod g+w {} +
      RESULT_VARIABLE failed ERROR_VARIABLE why)
    if(NOT failed)
      execute_process(COMMAND chgrp kelvadon ${shared} RESULT_VARIABLE failed ERROR_VARIABLE why)
    endif()
    if(failed)
      message(WARNING "Could not give ${dir}, its RecvData/ and Log/ and their files the group "
        "kelvadon (only root and members of the group may): ${why}")
      set(group_shared FALSE)
    else()
      foreach(folder IN LISTS made)
        if(NOT folder STREQUAL libdir)
          execute_process(COMMAND chmod 2775 "${folder}")
        endif()
      endforeach()
      execute_process(COMMAND chmod u+rwx,g+rwxs ${shared})
      execute_process(COMMAND chmod +t "${dir}")
      message(STATUS "Shared with the group kelvadon (setgid, group-writable): ${dir} (sticky), "
        "${dir}/RecvData, ${dir}/Log")
      set(group_shared TRUE)
    endif()
  endif()
]])
install(TARGETS ${KELVADON_INSTALLED_PROGRAMS} RUNTIME DESTINATION .)
install(TARGETS ${KELVADON_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${KELVADON_LIBRARY_FOLDER})
# What an install needs built: "cmake --build <build> --target program_folder".
add_custom_target(program_folder)
add_dependencies(program_folder ${KELVADON_INSTALLED_PROGRAMS} ${KELVADON_INSTALLED_LIBRARIES})

set(library_files)
foreach(library IN LISTS KELVADON_INSTALLED_LIBRARIES)
  list(APPEND library_files "$<TARGET_FILE_NAME:${library}>")
endforeach()
install(CODE "set(library_files [[${library_files}]])")
set(KELVADON_SCM_UNIT ${PROJECT_SOURCE_DIR}/platform/scm/${KELVADON_UNIT_FILE})
install(CODE "set(unit_source [[${KELVADON_SCM_UNIT}]])")
install(CODE [[
  set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

  # The library folder holds the installed libraries and nothing else.
  file(GLOB found LIST_DIRECTORIES true "${libdir}/*" "${libdir}/.*")
  foreach(entry IN LISTS found)
    cmake_path(GET entry FILENAME name)
    list(FIND library_files "${name}" index)  # (no IN_LIST: the script runs under no policies)
    if(index EQUAL -1)
      message(STATUS "Removing what the install did not put there: ${entry}")
      file(REMOVE_RECURSE "${entry}")
    endif()
  endforeach()

  set(settings "${dir}/${settings_file}")
  if(EXISTS "${settings}")
    message(STATUS "Keeping: ${settings}")
    if(as_root)
      execute_process(COMMAND find "${settings}" -maxdepth 0 -type f ! -user 0
        -exec chown -h 0 {} +)
    endif()
    if(group_shared)
      execute_process(COMMAND find "${settings}" -maxdepth 0 -type f -group 0
        -exec chgrp -h kelvadon {} + -exec chmod g+rw {} +)
    endif()
    execute_process(COMMAND chmod o-rwx "${settings}")
  else()
    message(STATUS "Installing: ${settings}")
    file(WRITE "${settings}" "[KelvadonManager]\r\nPort=4016\r\n")
    file(CHMOD "${settings}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE)
  endif()

  # The unit as it is, but for the path of scmd; a new file, the installer's.
  cmake_path(APPEND CMAKE_INSTALL_PREFIX scmd OUTPUT_VARIABLE scmd)
  file(READ "${unit_source}" unit)
  string(REGEX REPLACE "\nExecStart=[^\n]*" "\nExecStart=${scmd}" unit "${unit}")
  set(unit_path "${dir}/${unit_file}")
  message(STATUS "Installing: ${unit_path}")
  file(REMOVE "${unit_path}")
  file(WRITE "${unit_path}" "${unit}")
  file(CHMOD "${unit_path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit_path}")
]])
