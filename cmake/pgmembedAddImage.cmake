# pgmembed_add_image(<target> <image.pgm> [<keyword> [<value>]]...), the keywords those of the
# table PGMEMBED_KEYWORDS below.
#
# Makes <name>.c and <name>.h from the image when <target> is built, and adds both to it. What it
# does, its rules and its messages are described in README.md, "In a CMake build".
include_guard(GLOBAL)

# The function's keywords, one a line, in the order of its usage text: the keyword; the name of
# its value, or "-" for a flag; and the option of pgmembed's that it passes, or "-" for one that
# the function alone reads. The usage text, the parsing of a call and pgmembed's command line are
# all made from it: a keyword that passes an option is its line here and nothing else.
set_property(GLOBAL PROPERTY PGMEMBED_KEYWORDS
    "NAME <name> --name" # also names the files; without it, the image's file does
    "CONST - --const"
    "STRINGS - --strings" # --cxx-strings in a project of C++ alone
    "SCALE - --scale"
    "BITS <n> --bits" # packed pixels, with the three layouts' flags below
    "LSB_FIRST - --lsb-first"
    "PAGES - --pages"
    "INVERT - --invert"
    "ALIGN <n> --align"
    "SECTION <name> --section"
    "PUBLIC - -") # the files' folder, on the include path of the targets that link this one

# The table read into the caller's variables: <prefix>all, the keywords in its order;
# <prefix>flags and <prefix>values, as cmake_parse_arguments takes them; <prefix>usage, the usage
# text; and <prefix>option_<keyword>, the option that each passes ("-": none).
function(_pgmembed_read_keywords prefix)
    get_property(rows GLOBAL PROPERTY PGMEMBED_KEYWORDS)
    set(all "")
    set(flags "")
    set(values "")
    set(usage "pgmembed_add_image(<target> <image.pgm>")
    foreach(row IN LISTS rows)
        string(REGEX MATCHALL "[^ ]+" fields "${row}")
        list(GET fields 0 keyword)
        list(GET fields 1 value)
        list(GET fields 2 option)
        list(APPEND all ${keyword})
        if(value STREQUAL "-")
            list(APPEND flags ${keyword})
            string(APPEND usage " [${keyword}]")
        else()
            list(APPEND values ${keyword})
            string(APPEND usage " [${keyword} ${value}]")
        endif()
        set(${prefix}option_${keyword} ${option} PARENT_SCOPE)
    endforeach()
    set(${prefix}all ${all} PARENT_SCOPE)
    set(${prefix}flags ${flags} PARENT_SCOPE)
    set(${prefix}values ${values} PARENT_SCOPE)
    set(${prefix}usage "${usage})" PARENT_SCOPE)
endfunction()

# The longest name that pgmembed makes, and takes with --name.
set_property(GLOBAL PROPERTY PGMEMBED_MAX_NAME_LENGTH 31)

# The default name of an image file: pgmembed's own rule for a path given without --name (OUTPUT
# in its man page), applied to the file name alone.
function(_pgmembed_default_name out file)
    get_property(max GLOBAL PROPERTY PGMEMBED_MAX_NAME_LENGTH)
    string(SUBSTRING "${file}" 0 ${max} name)
    string(FIND "${name}" "." dot)
    if(dot GREATER_EQUAL 0)
        string(SUBSTRING "${name}" 0 ${dot} name)
    endif()
    if(NOT name STREQUAL "")
        string(MAKE_C_IDENTIFIER "${name}" name)
        string(SUBSTRING "${name}" 0 ${max} name)
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# The function keeps its records of paths as texts of one path a line, never as CMake lists, in
# which an unpaired '[' hides every later ';'. Whether the text holds the line:
function(_pgmembed_has_line out text line)
    string(FIND "\n${text}" "\n${line}\n" at)
    if(at GREATER_EQUAL 0)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Takes the first line off the text in the variable text_var, into line_var.
function(_pgmembed_pop_line line_var text_var)
    string(FIND "${${text_var}}" "\n" end)
    if(end LESS 0)
        set(${line_var} "${${text_var}}" PARENT_SCOPE)
        set(${text_var} "" PARENT_SCOPE)
        return()
    endif()
    string(SUBSTRING "${${text_var}}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${${text_var}}" ${end} -1 rest)
    set(${line_var} "${line}" PARENT_SCOPE)
    set(${text_var} "${rest}" PARENT_SCOPE)
endfunction()

# Whether the path is one that the function makes: <name>.c or <name>.h in a folder
# <build>/pgmembed/<target>/ or its public/, in this build tree. A record written by hand, or by
# an earlier version of the function, can name no other file for removal.
function(_pgmembed_is_output out file)
    set(${out} FALSE PARENT_SCOPE)
    string(FIND "${file}/" "${CMAKE_BINARY_DIR}/" at)
    string(REGEX MATCH "/\\.\\.?/" dots "${file}/")
    if(NOT at EQUAL 0 OR dots OR NOT file MATCHES "\\.[ch]$")
        return()
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(above "${folder}" DIRECTORY)
    get_filename_component(above_name "${above}" NAME)
    get_filename_component(top "${above}" DIRECTORY)
    get_filename_component(top_name "${top}" NAME)
    get_filename_component(folder_name "${folder}" NAME)
    if(above_name STREQUAL "pgmembed"
       OR (folder_name STREQUAL "public" AND top_name STREQUAL "pgmembed"))
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Every target made in the folder and the folders below it.
function(_pgmembed_targets_below out folder)
    get_directory_property(found DIRECTORY "${folder}" BUILDSYSTEM_TARGETS)
    get_directory_property(folders DIRECTORY "${folder}" SUBDIRECTORIES)
    foreach(below IN LISTS folders)
        _pgmembed_targets_below(more "${below}")
        list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# The targets that linking top takes in, top among them, as far as the link properties show them:
# blind_var is set when an entry is a generator expression that configure cannot read.
function(_pgmembed_link_closure out blind_var top)
    set(queue "${top}")
    set(closure "")
    set(blind FALSE)
    while(queue)
        list(POP_FRONT queue target)
        get_target_property(aliased "${target}" ALIASED_TARGET)
        if(aliased)
            set(target "${aliased}")
        endif()
        if(target IN_LIST closure)
            continue()
        endif()
        list(APPEND closure "${target}")
        set(links "")
        if(target STREQUAL top)
            get_target_property(links "${target}" LINK_LIBRARIES)
        endif()
        get_target_property(interface "${target}" INTERFACE_LINK_LIBRARIES)
        foreach(item IN LISTS links interface)
            if(item MATCHES "^\\$<(LINK_ONLY|BUILD_INTERFACE):([^$<>]*)>$")
                set(item "${CMAKE_MATCH_2}")
            elseif(item MATCHES "^\\$<INSTALL_INTERFACE:" OR item MATCHES "^::@")
                continue()
            elseif(item MATCHES "\\$<")
                set(blind TRUE)
                continue()
            endif()
            if(TARGET "${item}")
                list(APPEND queue "${item}")
            endif()
        endforeach()
    endwhile()
    set(${out} ${closure} PARENT_SCOPE)
    set(${blind_var} ${blind} PARENT_SCOPE)
endfunction()

# Two targets that embed images under one name, both linked into one program, define one symbol
# twice: the linker takes one of them for both, with no word. Stops configure where the link
# properties show it, and warns where they cannot.
function(_pgmembed_check_links)
    get_property(imaged GLOBAL PROPERTY PGMEMBED_TARGETS)
    set(shared "")
    foreach(target IN LISTS imaged)
        get_target_property(names "${target}" PGMEMBED_NAMES)
        foreach(name IN LISTS names)
            list(APPEND "holders_${name}" "${target}")
            list(LENGTH "holders_${name}" count)
            if(count EQUAL 2)
                list(APPEND shared "${name}")
            endif()
        endforeach()
    endforeach()
    if(NOT shared)
        return()
    endif()
    _pgmembed_targets_below(tops "${CMAKE_SOURCE_DIR}")
    set(unseen "")
    foreach(top IN LISTS tops)
        # What the linker makes: a static library is only part of one.
        get_target_property(type "${top}" TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            continue()
        endif()
        _pgmembed_link_closure(closure blind "${top}")
        foreach(name IN LISTS shared)
            set(in "")
            string(TOLOWER "${name}" key)
            foreach(target IN LISTS "holders_${name}")
                # A shared library that hides its symbols keeps its image's names to itself, in
                # whatever it is linked into.
                get_target_property(held_type "${target}" TYPE)
                get_target_property(language "${target}" "PGMEMBED_LANGUAGE_${key}")
                get_target_property(preset "${target}" "${language}_VISIBILITY_PRESET")
                if(NOT target STREQUAL top AND preset STREQUAL "hidden"
                   AND held_type MATCHES "^(SHARED|MODULE)_LIBRARY$")
                    continue()
                endif()
                if(target IN_LIST closure)
                    list(APPEND in "${target}")
                endif()
            endforeach()
            list(LENGTH in count)
            if(blind AND count GREATER 0 AND NOT name IN_LIST unseen)
                list(APPEND unseen "${name}")
            endif()
            if(count GREATER 1)
                list(GET in 0 a)
                list(GET in 1 b)
                get_target_property(image_a "${a}" "PGMEMBED_IMAGE_${key}")
                get_target_property(image_b "${b}" "PGMEMBED_IMAGE_${key}")
                message(FATAL_ERROR "pgmembed_add_image: \"${image_a}\" in target \"${a}\" and "
                    "\"${image_b}\" in target \"${b}\" are both embedded as ${name}data and "
                    "${name}pgm, and \"${top}\" links both, which gives it one of them for both; "
                    "give one of them another name with NAME")
            endif()
        endforeach()
    endforeach()
    foreach(name IN LISTS unseen)
        list(JOIN "holders_${name}" "\", \"" holders)
        message(WARNING "pgmembed_add_image: targets \"${holders}\" each embed an image as "
            "${name}data and ${name}pgm, and a generator expression among the links hides "
            "whether one program links two of them, which would give it one image for both; "
            "give each image its own name with NAME")
    endforeach()
endfunction()

# Run once at the end of configuring, whenever the package is loaded: checks the links, and
# removes each file that an earlier configure of this build tree made and this one no longer
# makes (another NAME, PUBLIC dropped or added, a call or a target gone, the last call too), so
# that no compiler finds it on an include path.
function(_pgmembed_end_of_configure)
    _pgmembed_check_links()
    set(record "${CMAKE_BINARY_DIR}/CMakeFiles/pgmembed/outputs.txt")
    get_property(made GLOBAL PROPERTY PGMEMBED_MADE)
    get_property(images GLOBAL PROPERTY PGMEMBED_IMAGES)
    if(NOT EXISTS "${record}" AND made STREQUAL "")
        return()
    endif()
    if(EXISTS "${record}")
        file(READ "${record}" earlier)
        while(NOT earlier STREQUAL "")
            _pgmembed_pop_line(file earlier)
            # A file made before may have become an image since.
            string(TOLOWER "${file}" key)
            _pgmembed_has_line(kept "${made}" "${file}")
            _pgmembed_has_line(image "${images}" "${key}")
            _pgmembed_is_output(output "${file}")
            if(output AND NOT kept AND NOT image)
                file(REMOVE "${file}")
            endif()
        endwhile()
    endif()
    file(CONFIGURE OUTPUT "${record}" CONTENT "@made@" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _pgmembed_end_of_configure)

# Adds the build step of one call, whose values the call kept under its number. It runs in the
# target's own folder, where CMake looks for the rules of the target's sources.
function(_pgmembed_add_rule number)
    foreach(value c_file h_file image_literal args_file dir work script emulator name target
            strings)
        get_property(${value} GLOBAL PROPERTY "PGMEMBED_RULE_${number}_${value}")
    endforeach()
    add_custom_command(OUTPUT "${c_file}" "${h_file}"
        COMMAND "${CMAKE_COMMAND}" "-DPGMEMBED=$<TARGET_FILE:pgmembed::pgmembed>"
            "-DEMULATOR=${emulator}" "-DARGS=${args_file}" "-DOUTPUT_DIR=${dir}" -P "${script}"
        WORKING_DIRECTORY "${work}"
        DEPENDS "${image_literal}" "${args_file}" pgmembed::pgmembed "${script}"
        COMMENT "Embedding ${name}data and ${name}pgm for ${target}"
        VERBATIM)
    if(strings STREQUAL "C")
        # C, even where the project makes its .c files C++ (LANGUAGE CXX): the file is C only.
        set_source_files_properties("${c_file}" PROPERTIES LANGUAGE C)
    elseif(strings STREQUAL "CXX")
        # C++, the only language here. g++ lists no symbol that an asm statement defines in an
        # LTO object, so that a static library would not give the array to a program that uses
        # it alone: this file is compiled without LTO, whose gain it has no code for. The asm
        # statement hides the array only under PGMEMBED_HIDDEN, defined where the target that
        # compiles the file hides its symbols, by its preset at generate time, so a preset set
        # after this call counts too.
        set_source_files_properties("${c_file}" PROPERTIES LANGUAGE CXX
            COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fno-lto>"
            COMPILE_DEFINITIONS
                "$<$<STREQUAL:$<TARGET_PROPERTY:CXX_VISIBILITY_PRESET>,hidden>:PGMEMBED_HIDDEN>")
    endif()
endfunction()

# A value as a quoted CMake argument on one line, which stands for that very text in a command.
function(_pgmembed_quote out text)
    foreach(special "\\" "\"" "$")
        string(REPLACE "${special}" "\\${special}" text "${text}")
    endforeach()
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(pgmembed_add_image target image)
    _pgmembed_read_keywords(keywords_)
    cmake_parse_arguments(PARSE_ARGV 2 arg "${keywords_flags}" "${keywords_values}" "")
    if(arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "pgmembed_add_image: usage: ${keywords_usage}")
    endif()
    # A keyword given an empty value keeps it, as CMake 3.31 does (policy CMP0174), so that NAME ""
    # is refused, and pgmembed refuses ALIGN "" and SECTION "" with its own words.
    math(EXPR last "${ARGC} - 1")
    foreach(index RANGE 2 ${last})
        foreach(keyword IN LISTS keywords_values)
            if(index GREATER 1 AND ARGV${index} STREQUAL keyword AND NOT DEFINED arg_${keyword})
                set(arg_${keyword} "")
            endif()
        endforeach()
    endforeach()

    # The files become sources of the target, which only a target built here can have.
    if(NOT TARGET "${target}")
        message(FATAL_ERROR "pgmembed_add_image: \"${target}\" is not a target")
    endif()
    get_target_property(aliased "${target}" ALIASED_TARGET)
    get_target_property(imported "${target}" IMPORTED)
    get_target_property(type "${target}" TYPE)
    if(aliased)
        message(FATAL_ERROR "pgmembed_add_image: \"${target}\" is an ALIAS of \"${aliased}\"; "
            "give the target itself: pgmembed_add_image(${aliased} ...)")
    endif()
    set(kind "")
    if(imported)
        set(kind "an imported target")
    elseif(type STREQUAL "INTERFACE_LIBRARY")
        set(kind "an INTERFACE library")
    elseif(type STREQUAL "UTILITY")
        set(kind "a custom target")
    endif()
    if(kind)
        message(FATAL_ERROR "pgmembed_add_image: \"${target}\" is ${kind}, which compiles no "
            "sources here; give an executable or a library of this project")
    endif()
    # STRINGS takes the C form where C is enabled, and in a project of C++ alone the C++ form;
    # either fixes the language of the file.
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    set(strings "")
    if(arg_STRINGS AND "C" IN_LIST languages)
        set(strings C)
    elseif(arg_STRINGS AND "CXX" IN_LIST languages)
        set(strings CXX)
        set(keywords_option_STRINGS --cxx-strings)
    endif()
    if(NOT "C" IN_LIST languages AND NOT strings STREQUAL "CXX")
        set(what "the image becomes a C source file")
        set(ways "add C to the LANGUAGES of project(), or call enable_language(C)")
        if("CXX" IN_LIST languages)
            set(what "without STRINGS, ${what}")
            string(PREPEND ways "give the keyword STRINGS, which makes the C++ form "
                "(pgmembed's --cxx-strings), or ")
        endif()
        message(FATAL_ERROR "pgmembed_add_image: ${what}, and C is not enabled in this project: "
            "${ways}")
    endif()
    # The files lie in folders named after the target, which must be inside the function's own.
    if(target STREQUAL "." OR target STREQUAL ".." OR target MATCHES "[/\\]")
        message(FATAL_ERROR "pgmembed_add_image: the files of target \"${target}\" would lie "
            "outside the folder \"${CMAKE_CURRENT_BINARY_DIR}/pgmembed\"; give a target whose "
            "name is not \".\" or \"..\" and holds no '/' or '\\'")
    endif()
    # CMake takes the rules of a target's sources from the target's own folder: the build step is
    # added there, which is possible while that folder is still being read.
    get_target_property(target_folder "${target}" SOURCE_DIR)
    set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
    while(NOT folder STREQUAL target_folder AND NOT folder STREQUAL "")
        get_directory_property(folder DIRECTORY "${folder}" PARENT_DIRECTORY)
    endwhile()
    if(folder STREQUAL "")
        message(FATAL_ERROR "pgmembed_add_image: target \"${target}\" is made in "
            "\"${target_folder}\", which CMake has read to its end; call pgmembed_add_image "
            "there, or in a folder that it adds")
    endif()
    # The build step runs it.
    if(NOT TARGET pgmembed::pgmembed)
        message(FATAL_ERROR "pgmembed_add_image: the program pgmembed::pgmembed is not known here")
    endif()

    # Paths that no build file can name: ';' splits a CMake list; ':', '|', a control character,
    # a final ')' (make's archive(member)) or a final space (make drops it after the '\\' that
    # CMake puts before it) cannot stand for themselves in every generator's dependency lines (a
    # Windows drive's ':' is CMake's own); CMake reads '\' as '/', which
    # elsewhere names another file. Each '$' is given as $<1:$>, since CMake reads a generator
    # expression in the path.
    set(given "${image}")
    get_filename_component(image "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(checked "${image}")
    if(CMAKE_HOST_WIN32)
        string(REGEX REPLACE "^[A-Za-z]:" "" checked "${image}")
    else()
        string(FIND "${given}" "\\" backslash)
        if(backslash GREATER_EQUAL 0)
            set(checked "${given}")
        endif()
    endif()
    string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30
        31 127 controls)
    if(checked MATCHES "[;:|\\${controls}]|[) ]$")
        message(FATAL_ERROR "pgmembed_add_image: the path \"${checked}\" holds a ';', ':', '|', "
            "'\\', a control character, a final ')' or a final space, which a build file cannot "
            "name; rename the image or its folder")
    endif()
    string(REPLACE "$" "$<1:$>" image_literal "${image}")

    if(DEFINED arg_NAME)
        # pgmembed would refuse it too, but only when the target is built.
        set(name "${arg_NAME}")
        if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
            message(FATAL_ERROR "pgmembed_add_image: NAME \"${name}\" is not a C identifier "
                "(ASCII letters, digits and '_', not beginning with a digit)")
        endif()
        string(LENGTH "${name}" length)
        get_property(max GLOBAL PROPERTY PGMEMBED_MAX_NAME_LENGTH)
        if(length GREATER max)
            message(FATAL_ERROR "pgmembed_add_image: NAME \"${name}\" is longer than ${max} characters")
        endif()
    else()
        get_filename_component(file "${image}" NAME)
        _pgmembed_default_name(name "${file}")
        if(name STREQUAL "")
            message(FATAL_ERROR "pgmembed_add_image: no name can be made from \"${file}\"; give one with NAME")
        endif()
    endif()

    # One target's names, kept on the target. Case is ignored: Logo.c and logo.c are one file
    # on macOS and Windows. Whether the property is set is asked, not its value, which may be
    # false (a/logo-NOTFOUND).
    string(TOLOWER "${name}" key)
    get_property(taken TARGET "${target}" PROPERTY "PGMEMBED_IMAGE_${key}" SET)
    if(taken)
        get_target_property(earlier "${target}" "PGMEMBED_IMAGE_${key}")
        get_target_property(earlier_name "${target}" "PGMEMBED_NAME_${key}")
        if(earlier STREQUAL image AND earlier_name STREQUAL name)
            message(FATAL_ERROR "pgmembed_add_image: \"${image}\" is added to target "
                "\"${target}\" twice under the name \"${name}\"; add it once, or give the second "
                "one another name with NAME")
        endif()
        set(names "the name \"${name}\"")
        if(NOT earlier_name STREQUAL name)
            set(names "the names \"${name}\" and \"${earlier_name}\", which differ only in case,")
        endif()
        message(FATAL_ERROR "pgmembed_add_image: \"${image}\" and \"${earlier}\" in target "
            "\"${target}\" would both be embedded under ${names} in one file; give one of them "
            "another name with NAME")
    endif()
    set(language C)
    if(strings STREQUAL "CXX")
        set(language CXX)
    endif()
    set_target_properties("${target}" PROPERTIES
        "PGMEMBED_IMAGE_${key}" "${image}" "PGMEMBED_NAME_${key}" "${name}"
        "PGMEMBED_LANGUAGE_${key}" "${language}")

    # The headers of PUBLIC images have a folder of their own, so that a linking target sees only
    # those.
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/pgmembed/${target}")
    if(arg_PUBLIC)
        string(APPEND dir "/public")
    endif()
    set(work "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/pgmembed/${target}")
    set(c_file "${dir}/${name}.c")
    set(h_file "${dir}/${name}.h")
    # CMake refuses a '#' in the path of a file that a build makes.
    if(CMAKE_CURRENT_BINARY_DIR MATCHES "#")
        message(FATAL_ERROR "pgmembed_add_image: the build folder \"${CMAKE_CURRENT_BINARY_DIR}\" "
            "holds a '#', which CMake does not allow in the path of a file that a build makes; "
            "build in a folder whose path has no '#'")
    endif()

    # The build step removes the two outputs and writes in the private folder, and configure
    # removes stale outputs, so an image may be none of these, in this call or another, whichever
    # comes first (compared ignoring case, for the systems that do). The records hold one
    # lower-case path a line.
    string(TOLOWER "${image}" image_key)
    string(TOLOWER "${c_file}" c_key)
    string(TOLOWER "${h_file}" h_key)
    get_property(made GLOBAL PROPERTY PGMEMBED_OUTPUTS)
    get_property(images GLOBAL PROPERTY PGMEMBED_IMAGES)
    _pgmembed_has_line(made_before "${made}" "${image_key}")
    if(image_key MATCHES "/cmakefiles/pgmembed/" OR made_before OR image_key STREQUAL c_key
       OR image_key STREQUAL h_key)
        message(FATAL_ERROR "pgmembed_add_image: the image \"${image}\" is a file that "
            "pgmembed_add_image makes or lies in its private folder; take the image from elsewhere")
    endif()
    foreach(output IN ITEMS c h)
        _pgmembed_has_line(is_image "${images}" "${${output}_key}")
        if(is_image)
            message(FATAL_ERROR "pgmembed_add_image: \"${${output}_file}\", which "
                "pgmembed_add_image would make from \"${image}\", is an image of another call; "
                "take that image from elsewhere")
        endif()
    endforeach()
    set_property(GLOBAL APPEND_STRING PROPERTY PGMEMBED_OUTPUTS "${c_key}\n${h_key}\n")
    set_property(GLOBAL APPEND_STRING PROPERTY PGMEMBED_IMAGES "${image_key}\n")
    set_property(GLOBAL APPEND_STRING PROPERTY PGMEMBED_MADE "${c_file}\n${h_file}\n")
    # For the check of the links at the end of configure.
    get_property(imaged GLOBAL PROPERTY PGMEMBED_TARGETS)
    if(NOT target IN_LIST imaged)
        set_property(GLOBAL APPEND PROPERTY PGMEMBED_TARGETS "${target}")
    endif()
    set_property(TARGET "${target}" APPEND PROPERTY PGMEMBED_NAMES "${name}")
    file(MAKE_DIRECTORY "${dir}" "${work}")

    # pgmembed's arguments, each a quoted CMake argument on a line of its own, so that none is
    # split or joined to another whatever it holds; pgmembed checks the values. First the options
    # of the keywords given, in the table's order, NAME's with the name made where none was given.
    set(arg_NAME "${name}")
    set(arguments "")
    foreach(keyword IN LISTS keywords_all)
        set(option ${keywords_option_${keyword}})
        if(option STREQUAL "-")
            continue()
        elseif(keyword IN_LIST keywords_flags AND arg_${keyword})
            string(APPEND arguments "${option}\n")
        elseif(keyword IN_LIST keywords_values AND DEFINED arg_${keyword})
            _pgmembed_quote(value "${arg_${keyword}}")
            string(APPEND arguments "${option}\n${value}\n")
        endif()
    endforeach()
    # The comments name the image by its path below the top source folder, or below the top build
    # folder for an image made there (the inner of the two, where one holds the other), so that
    # every checkout of one tree writes the same files wherever it lies. An image outside both
    # is named by its absolute path. pgmembed still reads the image itself, and names it so in
    # its messages.
    set(input_name "${image}")
    set(base_length -1)
    foreach(base IN ITEMS "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
        cmake_path(IS_PREFIX base "${image}" NORMALIZE inside)
        string(LENGTH "${base}" length)
        if(inside AND length GREATER base_length)
            file(RELATIVE_PATH input_name "${base}" "${image}")
            set(base_length ${length})
        endif()
    endforeach()
    _pgmembed_quote(quoted_header "${name}.h")
    _pgmembed_quote(quoted_input_name "${input_name}")
    _pgmembed_quote(quoted_image "${image}")
    _pgmembed_quote(quoted_output "${name}.c")
    string(APPEND arguments "--header\n${quoted_header}\n--input-name\n${quoted_input_name}\n"
        "${quoted_image}\n${quoted_output}\n")

    # The image's path, then pgmembed's arguments, reach the build step in <name>.args: on a
    # command line, CMake would leave a $(name) in the path to make and Ninja as a variable. The
    # file is written only when they change, and the outputs depend on it, so they are made again
    # whatever the generator; the files of the earlier arguments are removed now, not left on the
    # include path until the build.
    set(args_file "${work}/${name}.args")
    set(text "${image}\n${arguments}")
    set(earlier_text "")
    if(EXISTS "${args_file}")
        file(READ "${args_file}" earlier_text)
    endif()
    if(NOT earlier_text STREQUAL text)
        file(REMOVE "${c_file}" "${h_file}")
    endif()
    file(CONFIGURE OUTPUT "${args_file}" CONTENT "@text@" @ONLY)

    # The step is a script, pgmembedConvertImage.cmake beside this file, which writes both files
    # in the private folder and moves them into place only when both are whole. CMake adds the
    # emulator only where pgmembed is the COMMAND, so the script is given it under CMake's own
    # rule: when cross-compiling, and for a pgmembed built here, not for an imported one.
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pgmembedConvertImage.cmake")
    set(built_here "$<NOT:$<BOOL:$<TARGET_PROPERTY:pgmembed::pgmembed,IMPORTED>>>")
    string(CONCAT emulator "$<$<AND:$<BOOL:${CMAKE_CROSSCOMPILING}>,${built_here}>:"
        "$<TARGET_PROPERTY:pgmembed::pgmembed,CROSSCOMPILING_EMULATOR>>")
    get_property(number GLOBAL PROPERTY PGMEMBED_RULES)
    math(EXPR number "0${number} + 1")
    set_property(GLOBAL PROPERTY PGMEMBED_RULES ${number})
    foreach(value c_file h_file image_literal args_file dir work script emulator name target
            strings)
        set_property(GLOBAL PROPERTY "PGMEMBED_RULE_${number}_${value}" "${${value}}")
    endforeach()
    if(target_folder STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        _pgmembed_add_rule(${number})
    else()
        # A deferred call reads its arguments when it runs: the number is given as it stands.
        cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"\${target_folder}\" CALL "
            "_pgmembed_add_rule ${number})")
    endif()
    # One file a call: CMake keeps the files of one call as one list, which an unpaired '[' in the
    # build folder would not split.
    target_sources("${target}" PRIVATE "${c_file}")
    target_sources("${target}" PRIVATE "${h_file}")
    if(arg_PUBLIC)
        target_include_directories("${target}" PUBLIC "$<BUILD_INTERFACE:${dir}>")
    else()
        target_include_directories("${target}" PRIVATE "${dir}")
    endif()
endfunction()
