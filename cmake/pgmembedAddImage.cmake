# pgmembed_add_image(<target> <image.pgm> [NAME <name>] [CONST] [ALIGN <n>] [SECTION <name>]
#                    [PUBLIC])
#
# At build time, runs pgmembed on the image to make <name>.c and <name>.h in
# <build>/pgmembed/<target>/, and adds both to <target>. The header, which pgmembed writes
# (--header), declares struct pgmdata and the two generated variables, <name>data with its size
# and <name>pgm, for C and C++. Its folder is put on the target's include path. With PUBLIC, the
# files go into the subfolder public/, which is also put on the path of the targets that link this
# one, as a build-tree path only, so that a library which is installed and exported stays
# installable. CONST makes both variables const (--const): read-only data, in flash on a
# microcontroller. ALIGN and SECTION align the array and put it in a section (--align,
# --section); pgmembed refuses a bad value when it runs. The files are remade when the image or
# pgmembed changes.
#
# <name> defaults to the image's file name made into a name by _pgmembed_default_name below. Two
# images of one target whose names are the same, ignoring case (so their files are the same on
# every system), stop the configure step. The same image in two targets is converted for each.
#
# The generated files are the same wherever the build tree is: pgmembedConvertImage.cmake, beside
# this file, converts a copy named <name>.pgm in a private folder, where it also writes the two
# files before it moves them to the output folder, so that their comments name only <name>.pgm,
# <name>.c and <name>.h. Nothing else is ever written or removed: an image cannot be one of the
# files the function makes, nor lie in its private folder. On failure it removes the copy and the
# outputs, so that no later build takes them for done, and reports pgmembed's message with the
# image's own path.
include_guard(GLOBAL)

# The default name of an image file: the file name's first 31 bytes, cut before the first dot,
# made a C identifier (every byte but an ASCII letter, digit or '_' becomes '_', and a leading
# digit gets a '_' in front), then cut to its first 31 characters. pgmembed's own rule for a path
# given without --name stops before the last cut, so it can make 32 characters; a name of the
# function is always a valid NAME.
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

function(pgmembed_add_image target image)
    string(CONCAT usage "pgmembed_add_image(<target> <image.pgm> [NAME <name>] [CONST] "
        "[ALIGN <n>] [SECTION <name>] [PUBLIC])")
    cmake_parse_arguments(PARSE_ARGV 2 arg "CONST;PUBLIC" "NAME;ALIGN;SECTION" "")
    if(arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "pgmembed_add_image: usage: ${usage}")
    endif()
    if(NOT TARGET "${target}")
        message(FATAL_ERROR "pgmembed_add_image: \"${target}\" is not a target")
    endif()
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if(NOT "C" IN_LIST languages)
        message(FATAL_ERROR "pgmembed_add_image: the image becomes a C source file, and C is not "
            "enabled in this project: add C to the LANGUAGES of project(), or call enable_language(C)")
    endif()
    if(NOT TARGET pgmembed::pgmembed)
        message(FATAL_ERROR "pgmembed_add_image: the program pgmembed::pgmembed is not known here")
    endif()

    # CMake's generators write the image's path into the build file as a dependency, where
    # neither ';', which splits a CMake list, nor ':', '|', a control character or a final ')'
    # (make's archive(member)) can stand for itself in every one of them. Where a Windows path
    # names its drive, that ':' is CMake's own. CMake takes '\' for '/' wherever it reads a path,
    # which on other systems names another file, so it is refused there before anything reads it.
    # The path is also read as a generator expression, so each '$' is given as $<1:$>, which
    # evaluates to it.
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

    # The headers of PUBLIC images have a folder of their own, so that a linking target sees
    # only those.
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/pgmembed/${target}")
    if(arg_PUBLIC)
        string(APPEND dir "/public")
    endif()
    set(work "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/pgmembed/${target}")
    set(outputs "${dir}/${name}.c" "${dir}/${name}.h")

    # The function writes only the two outputs and what lies in a private folder, CMakeFiles/
    # pgmembed/ of a build folder. So an image may be none of these, in this call or another,
    # whichever comes first (compared ignoring case, for the systems that do).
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
    file(MAKE_DIRECTORY "${dir}" "${work}")

    # CMake would prepend the emulator only where pgmembed is the COMMAND, so the script is given
    # it under CMake's own rule: when cross-compiling, and for a pgmembed built here, not for an
    # imported one (a program of the host).
    set(built_here "$<NOT:$<BOOL:$<TARGET_PROPERTY:pgmembed::pgmembed,IMPORTED>>>")
    string(CONCAT emulator "$<$<AND:$<BOOL:${CMAKE_CROSSCOMPILING}>,${built_here}>:"
        "$<TARGET_PROPERTY:pgmembed::pgmembed,CROSSCOMPILING_EMULATOR>>")
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pgmembedConvertImage.cmake")
    set(const OFF)
    if(arg_CONST)
        set(const ON)
    endif()
    # CONST, ALIGN, SECTION and the path reach the build step in a file, <name>.args, not on its
    # command line, where CMake would leave a $(...) to make as a variable. The file is written
    # only when they change, and the outputs are then made again, whatever the generator.
    set(align "${arg_ALIGN}")
    set(section "${arg_SECTION}")
    file(CONFIGURE OUTPUT "${work}/${name}.args" CONTENT "@const@\n@align@\n@section@\n@image@"
        @ONLY)
    add_custom_command(OUTPUT ${outputs}
        COMMAND "${CMAKE_COMMAND}"
            "-DPGMEMBED=$<TARGET_FILE:pgmembed::pgmembed>"
            "-DEMULATOR=${emulator}"
            "-DNAME=${name}" "-DOUTPUT_DIR=${dir}"
            -P "${script}"
        WORKING_DIRECTORY "${work}"
        DEPENDS "${image_literal}" "${work}/${name}.args" pgmembed::pgmembed "${script}"
        COMMENT "Embedding ${name}data and ${name}pgm for ${target}"
        VERBATIM)
    target_sources("${target}" PRIVATE ${outputs})
    if(arg_PUBLIC)
        target_include_directories("${target}" PUBLIC "$<BUILD_INTERFACE:${dir}>")
    else()
        target_include_directories("${target}" PRIVATE "${dir}")
    endif()
endfunction()
