# The three shared libraries are assembled from folders, each of which lists its own sources.

# Adds every folder at or below the given ones that has a CMakeLists.txt.
function(qel_add_folders)
    list(TRANSFORM ARGN REPLACE "(.+)" "${CMAKE_CURRENT_SOURCE_DIR}/\\1/CMakeLists.txt")
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${ARGN})
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()

# qel_add_library(<name> [USES <library below>] [ASSETS <folder of assets/>] FOLDERS <folders of src/qel>...)
function(qel_add_library name)
    cmake_parse_arguments(ARG "" "USES;ASSETS" "FOLDERS" ${ARGN})

    add_library(${name} SHARED ${PROJECT_BINARY_DIR}/precompiled.cpp)
    string(REPLACE "QEL" "" short ${name})
    add_library(QEL::${short} ALIAS ${name})
    set_target_properties(${name} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} DEFINE_SYMBOL ""
        EXPORT_NAME ${short} INSTALL_RPATH $ORIGIN)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_link_libraries(${name} PUBLIC ${ARG_USES} Threads::Threads PRIVATE PkgConfig::Fmt)
    target_precompile_headers(${name} REUSE_FROM qel_precompiled)
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
        target_link_options(${name} PRIVATE LINKER:--no-undefined LINKER:-Bsymbolic-functions)
    endif()

    set(QEL_CURRENT_LIBRARY ${name})
    list(TRANSFORM ARG_FOLDERS PREPEND src/qel/)
    qel_add_folders(${ARG_FOLDERS})
    if(ARG_ASSETS)
        qel_embed_assets(${name} ${PROJECT_SOURCE_DIR}/assets/${ARG_ASSETS})
    endif()
endfunction()

# In a folder of src/qel: its source files.
function(qel_sources)
    target_sources(${QEL_CURRENT_LIBRARY} PRIVATE ${ARGN})
endfunction()

# In a folder of src/qel: the third-party libraries that its sources call.
function(qel_link)
    target_link_libraries(${QEL_CURRENT_LIBRARY} PRIVATE ${ARGN})
endfunction()

# Compiles every file below a folder into a library, where FindEmbeddedFile finds it by its relative path.
function(qel_embed_assets library folder)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
    if(NOT files)
        return()
    endif()
    set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake)
    set(source ${PROJECT_BINARY_DIR}/${library}Assets.cpp)
    add_custom_command(OUTPUT ${source}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} "-DFILES=${files}" -DOUTPUT=${source} -P ${script}
        DEPENDS ${files} ${script}
        COMMENT "Embedding the assets of ${library}"
        VERBATIM)
    target_sources(${library} PRIVATE ${source})
endfunction()
