# pgmembed_add_image(<target> <image.pgm> [NAME <name>] [CONST] [STRINGS] [ALIGN <n>] [SECTION <name>] [PUBLIC])
#
# Makes <name>.c and <name>.h from the image when <target> is built, and adds both to it. What it
# does, its rules and its messages are described in README.md, "In a CMake build".
include_guard(GLOBAL)

# The default name of an image file, by the rule that README.md gives. pgmembed's own rule for a
# path given without --name stops before the last cut to 31 characters.
function(_pgmembed_default_name out file)
    string(SUBSTRING "${file}" 0 31 name)
    string(FIND "${name}" "." dot)
    if(dot GREATER_EQUAL 0)
        string(SUBSTRING "${name}" 0 ${dot} name)
    endif()
    if(NOT name STREQUAL "")
        string(MAKE_C_IDENTIFIER "${name}" name)
        string(SUBSTRING "${name}" 0 31 name)
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Run once at the end of configuring: removes each file that an earlier configure of this build
# tree made and this one no longer makes (another NAME, PUBLIC dropped or added, a call or a
# target gone), so that no compiler finds it on an include path.
function(_pgmembed_remove_stale_outputs)
    set(record "${CMAKE_BINARY_DIR}/CMakeFiles/pgmembed/outputs.txt")
    get_property(made GLOBAL PROPERTY PGMEMBED_MADE)
    get_property(images GLOBAL PROPERTY PGMEMBED_IMAGES)
    if(EXISTS "${record}")
        file(STRINGS "${record}" earlier)
        foreach(file IN LISTS earlier)
            # A file made before may have become an image since.
            string(TOLOWER "${file}" key)
            if(NOT file IN_LIST made AND NOT key IN_LIST images)
                file(REMOVE "${file}")
            endif()
        endforeach()
    endif()
    list(JOIN made "\n" text)
    file(CONFIGURE OUTPUT "${record}" CONTENT "@text@\n" @ONLY)
endfunction()

function(pgmembed_add_image target image)
    set(usage "pgmembed_add_image(<target> <image.pgm> [NAME <name>] [CONST] [STRINGS] [ALIGN <n>] [SECTION <name>] [PUBLIC])")
    # The keywords passed on to pgmembed, each followed by its option: flags, and keywords with a
    # value, which follows the option. A keyword added here needs nothing else.
    set(passed_flags CONST --const STRINGS --strings)
    set(passed_values ALIGN --align SECTION --section)
    set(flags ${passed_flags})
    set(values ${passed_values})
    list(FILTER flags EXCLUDE REGEX "^--")
    list(FILTER values EXCLUDE REGEX "^--")
    cmake_parse_arguments(PARSE_ARGV 2 arg "PUBLIC;${flags}" "NAME;${values}" "")
    if(arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "pgmembed_add_image: usage: ${usage}")
    endif()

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
    # STRINGS takes the C form where C is enabled, and in a project of C++ alone the C++ form.
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    set(cxx_strings FALSE)
    if(arg_STRINGS AND NOT "C" IN_LIST languages AND "CXX" IN_LIST languages)
        set(cxx_strings TRUE)
        set(arg_STRINGS FALSE)
    endif()
    if(NOT "C" IN_LIST languages AND NOT cxx_strings)
        message(FATAL_ERROR "pgmembed_add_image: the image becomes a C source file, and C is not "
            "enabled in this project: add C to the LANGUAGES of project(), or call enable_language(C)")
    endif()
    # The build step runs it.
    if(NOT TARGET pgmembed::pgmembed)
        message(FATAL_ERROR "pgmembed_add_image: the program pgmembed::pgmembed is not known here")
    endif()

    # Paths that no build file can name: ';' splits a CMake list; ':', '|', a control character
    # or a final ')' (make's archive(member)) cannot stand for themselves in every generator's
    # dependency lines (a Windows drive's ':' is CMake's own); CMake reads '\' as '/', which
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
    if(checked MATCHES "[;:|\\${controls}]|\\)$")
        message(FATAL_ERROR "pgmembed_add_image: the path \"${checked}\" holds a ';', ':', '|', "
            "'\\', a control character or a final ')', which a build file cannot name; rename "
            "the image or its folder")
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
        if(length GREATER 31)
            message(FATAL_ERROR "pgmembed_add_image: NAME \"${name}\" is longer than 31 characters")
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
    set_target_properties("${target}" PROPERTIES
        "PGMEMBED_IMAGE_${key}" "${image}" "PGMEMBED_NAME_${key}" "${name}")

    # The headers of PUBLIC images have a folder of their own, so that a linking target sees only
    # those.
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/pgmembed/${target}")
    if(arg_PUBLIC)
        string(APPEND dir "/public")
    endif()
    set(work "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/pgmembed/${target}")
    set(outputs "${dir}/${name}.c" "${dir}/${name}.h")
    # CMake refuses a '#' in the path of a file that a build makes.
    if(CMAKE_CURRENT_BINARY_DIR MATCHES "#")
        message(FATAL_ERROR "pgmembed_add_image: the build folder \"${CMAKE_CURRENT_BINARY_DIR}\" "
            "holds a '#', which CMake does not allow in the path of a file that a build makes; "
            "build in a folder whose path has no '#'")
    endif()

    # The build step removes the two outputs and writes in the private folder, and configure
    # removes stale outputs, so an image may be none of these, in this call or another, whichever
    # comes first (compared ignoring case, for the systems that do).
    string(TOLOWER "${image}" image_key)
    string(TOLOWER "${outputs}" output_keys)
    get_property(made GLOBAL PROPERTY PGMEMBED_OUTPUTS)
    get_property(images GLOBAL PROPERTY PGMEMBED_IMAGES)
    if(image_key MATCHES "/cmakefiles/pgmembed/" OR image_key IN_LIST made
       OR image_key IN_LIST output_keys)
        message(FATAL_ERROR "pgmembed_add_image: the image \"${image}\" is a file that "
            "pgmembed_add_image makes or lies in its private folder; take the image from elsewhere")
    endif()
    foreach(output output_key IN ZIP_LISTS outputs output_keys)
        if(output_key IN_LIST images)
            message(FATAL_ERROR "pgmembed_add_image: \"${output}\", which pgmembed_add_image would "
                "make from \"${image}\", is an image of another call; take that image from elsewhere")
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY PGMEMBED_OUTPUTS ${output_keys})
    set_property(GLOBAL APPEND PROPERTY PGMEMBED_IMAGES "${image_key}")
    set_property(GLOBAL APPEND PROPERTY PGMEMBED_MADE ${outputs})
    get_property(scheduled GLOBAL PROPERTY PGMEMBED_CLEANUP_SCHEDULED)
    if(NOT scheduled)
        set_property(GLOBAL PROPERTY PGMEMBED_CLEANUP_SCHEDULED ON)
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _pgmembed_remove_stale_outputs)
    endif()
    file(MAKE_DIRECTORY "${dir}" "${work}")

    set(options --name "${name}" --header "${name}.h")
    while(passed_flags)
        list(POP_FRONT passed_flags keyword option)
        if(arg_${keyword})
            list(APPEND options ${option})
        endif()
    endwhile()
    if(cxx_strings)
        list(APPEND options --cxx-strings)
    endif()
    while(passed_values)
        list(POP_FRONT passed_values keyword option)
        if(DEFINED arg_${keyword})
            list(APPEND options ${option} "${arg_${keyword}}")
        endif()
    endwhile()

    # The image's path and pgmembed's options, one a line, reach the build step in <name>.args:
    # on a command line, CMake would leave a $(name) in the path to make and Ninja as a variable.
    # The file is written only when they change, and the outputs depend on it, so they are made
    # again whatever the generator; the files of the earlier arguments are removed now, not left
    # on the include path until the build. (The path stays out of CMake lists, in which an
    # unpaired '[' hides a ';'.)
    set(args_file "${work}/${name}.args")
    list(JOIN options "\n" text)
    set(text "${image}\n${text}\n")
    set(earlier_text "")
    if(EXISTS "${args_file}")
        file(READ "${args_file}" earlier_text)
    endif()
    if(NOT earlier_text STREQUAL text)
        file(REMOVE ${outputs})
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
    add_custom_command(OUTPUT ${outputs}
        COMMAND "${CMAKE_COMMAND}" "-DPGMEMBED=$<TARGET_FILE:pgmembed::pgmembed>"
            "-DEMULATOR=${emulator}" "-DARGS=${args_file}" "-DOUTPUT_DIR=${dir}" -P "${script}"
        WORKING_DIRECTORY "${work}"
        DEPENDS "${image_literal}" "${args_file}" pgmembed::pgmembed "${script}"
        COMMENT "Embedding ${name}data and ${name}pgm for ${target}"
        VERBATIM)
    target_sources("${target}" PRIVATE ${outputs})
    if(arg_STRINGS)
        # C, even where the project makes its .c files C++ (LANGUAGE CXX): the file is C only.
        set_source_files_properties("${dir}/${name}.c" TARGET_DIRECTORY "${target}"
            PROPERTIES LANGUAGE C)
    elseif(cxx_strings)
        # C++, the only language here. g++ lists no symbol that an asm statement defines in an
        # LTO object, so that a static library would not give the array to a program that uses
        # it alone: this file is compiled without LTO, whose gain it has no code for.
        set_source_files_properties("${dir}/${name}.c" TARGET_DIRECTORY "${target}"
            PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fno-lto>")
    endif()
    if(arg_PUBLIC)
        target_include_directories("${target}" PUBLIC "$<BUILD_INTERFACE:${dir}>")
    else()
        target_include_directories("${target}" PRIVATE "${dir}")
    endif()
endfunction()
