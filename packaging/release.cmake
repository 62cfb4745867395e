# Included by CMakeLists.txt at configure time: what the packages take from project(VERSION) and
# from the tracked files.

# The man page as installed and packaged: src/pgmembed.1 with this version and the date of the
# changelog's top entry on its .TH line, and every other line as it stands.
function(pgmembed_make_manpage output)
    set(page "${PROJECT_SOURCE_DIR}/src/pgmembed.1")
    set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${page}" "${changelog}")
    # The top entry's trailer: " -- name <address>  Fri, 18 Dec 2026 16:29:34 +0000".
    file(READ "${changelog}" log)
    set(date "([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])")
    if(NOT log MATCHES "\n -- [^\n]*>  [A-Z][a-z][a-z], ${date} ")
        message(FATAL_ERROR "packaging/changelog: the top entry has no trailer line with a date")
    endif()
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months "${CMAKE_MATCH_2}" month)
    if(month LESS 0)
        message(FATAL_ERROR "packaging/changelog: \"${CMAKE_MATCH_2}\" is not a month")
    endif()
    math(EXPR month "${month} + 1")
    string(LENGTH "${month}" digits)
    if(digits EQUAL 1)
        set(month 0${month})
    endif()
    string(LENGTH "${day}" digits)
    if(digits EQUAL 1)
        set(day 0${day})
    endif()

    # .TH title section date "source" ...: the date and the source are replaced.
    file(READ "${page}" text)
    set(th "^\\.TH +([^ \n]+) +([^ \n]+) +[^ \n]+ +\"pgmembed [^\"\n]*\"")
    if(NOT text MATCHES "${th}")
        message(FATAL_ERROR "src/pgmembed.1: its first line is not .TH <title> <section> <date> "
            "\"pgmembed <version>\"")
    endif()
    string(REGEX REPLACE "${th}" ".TH \\1 \\2 ${year}-${month}-${day} \"pgmembed ${PROJECT_VERSION}\""
        text "${text}")
    file(WRITE "${output}.new" "${text}")
    file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
    file(REMOVE "${output}.new")
endfunction()

# CPack's source package copies the source tree but for what these regular expressions match:
# .git and what .gitignore ignores, so that it holds the tracked files. Only the forms of pattern
# that .gitignore uses are understood (*, ?, a leading or trailing /); another stops here.
function(pgmembed_source_ignores variable)
    set(root "${PROJECT_SOURCE_DIR}")
    string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" root "${root}")
    set(ignores "^${root}/\\.git(/|$)")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/.gitignore")
    file(STRINGS "${PROJECT_SOURCE_DIR}/.gitignore" patterns)
    foreach(pattern IN LISTS patterns)
        if(pattern MATCHES "^(#|$)")
            continue()
        endif()
        if(pattern MATCHES "[][!\\\\]|\\*\\*|^ | $")
            message(FATAL_ERROR ".gitignore: the source package cannot follow \"${pattern}\"")
        endif()
        set(end "(/|$)")
        if(pattern MATCHES "/$")
            set(end "/")
            string(REGEX REPLACE "/$" "" pattern "${pattern}")
        endif()
        # With a slash but at its end, a pattern starts at the top; without one, at any level.
        set(start "/")
        if(pattern MATCHES "/")
            set(start "^${root}/")
            string(REGEX REPLACE "^/" "" pattern "${pattern}")
        endif()
        string(REGEX REPLACE "([+.()^$|{}])" "\\\\\\1" pattern "${pattern}")
        string(REPLACE "*" "[^/]*" pattern "${pattern}")
        string(REPLACE "?" "[^/]" pattern "${pattern}")
        list(APPEND ignores "${start}${pattern}${end}")
    endforeach()
    # CPack writes the value into its configuration file as it is, which reads backslashes again.
    string(REPLACE "\\" "\\\\" ignores "${ignores}")
    set(${variable} "${ignores}" PARENT_SCOPE)
endfunction()
