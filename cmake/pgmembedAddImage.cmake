# pgmembed_add_image(<target> <image.pgm> [NAME <name>])
#
# At build time, runs pgmembed on the image to make <name>.c, and adds it to <target>. Beside it
# goes <name>.h, which declares struct pgmdata and the two generated variables, <name>data and
# <name>pgm, for C and C++; its folder is put on the target's include path. The C file is remade
# when the image or pgmembed changes.
#
# <name> defaults to the image's file name up to its first dot, made into a C identifier the way
# pgmembed makes its names. Two images of one target whose names are the same, ignoring case (so
# their files are the same on every system), stop the configure step. The same image in two
# targets is converted for each.
#
# The generated file is the same wherever the build tree is: pgmembedConvertImage.cmake, beside
# this file, runs pgmembed in the output folder on a copy named <name>.pgm. It removes the copy
# whatever happens, and on failure the partial <name>.c too, and reports pgmembed's message with
# the image's own path.
include_guard(GLOBAL)

function(pgmembed_add_image target image)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "NAME" "")
    if(arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "pgmembed_add_image: usage: pgmembed_add_image(<target> <image.pgm> [NAME <name>])")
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

    get_filename_component(image "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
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
        # The converter's rule: the first 31 bytes, cut before the first dot, every byte but a
        # letter, digit or '_' made '_', and a '_' before a leading digit.
        get_filename_component(file "${image}" NAME)
        string(SUBSTRING "${file}" 0 31 name)
        string(FIND "${name}" "." dot)
        if(dot GREATER_EQUAL 0)
            string(SUBSTRING "${name}" 0 ${dot} name)
        endif()
        if(name STREQUAL "")
            message(FATAL_ERROR "pgmembed_add_image: no name can be made from \"${file}\"; give one with NAME")
        endif()
        string(MAKE_C_IDENTIFIER "${name}" name)
        string(SUBSTRING "${name}" 0 31 name)
    endif()

    # One target's names, kept on the target. Case is ignored: Logo.c and logo.c are one file
    # on macOS and Windows.
    string(TOLOWER "${name}" key)
    get_target_property(earlier "${target}" "PGMEMBED_IMAGE_${key}")
    if(earlier)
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

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/pgmembed/${target}")
    file(MAKE_DIRECTORY "${dir}")
    file(CONFIGURE OUTPUT "${dir}/${name}.h" @ONLY CONTENT [==[
/* @name@.h: the image embedded in @name@.c by pgmembed */

#ifndef PGMEMBED_@name@_H
#define PGMEMBED_@name@_H

#ifndef __STRUCT_PGMDATA__
#define __STRUCT_PGMDATA__

struct pgmdata
{
	int width, height;
	unsigned char *data;
};

#endif

#ifdef __cplusplus
extern "C" {
#endif

extern unsigned char @name@data[];
extern struct pgmdata @name@pgm;

#ifdef __cplusplus
}
#endif

#endif
]==])

    # CMake would prepend the emulator only where pgmembed is the COMMAND, so the script is given
    # it under CMake's own rule: when cross-compiling, and for a pgmembed built here, not for an
    # imported one (a program of the host).
    set(built_here "$<NOT:$<BOOL:$<TARGET_PROPERTY:pgmembed::pgmembed,IMPORTED>>>")
    string(CONCAT emulator "$<$<AND:$<BOOL:${CMAKE_CROSSCOMPILING}>,${built_here}>:"
        "$<TARGET_PROPERTY:pgmembed::pgmembed,CROSSCOMPILING_EMULATOR>>")
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pgmembedConvertImage.cmake")
    add_custom_command(OUTPUT "${dir}/${name}.c"
        COMMAND "${CMAKE_COMMAND}"
            "-DPGMEMBED=$<TARGET_FILE:pgmembed::pgmembed>"
            "-DEMULATOR=${emulator}"
            "-DIMAGE=${image}" "-DNAME=${name}" -P "${script}"
        WORKING_DIRECTORY "${dir}"
        DEPENDS "${image}" pgmembed::pgmembed "${script}"
        COMMENT "Embedding ${image} as ${name}pgm"
        VERBATIM)
    target_sources("${target}" PRIVATE "${dir}/${name}.c" "${dir}/${name}.h")
    target_include_directories("${target}" PRIVATE "${dir}")
endfunction()
