# Language level, warnings, sanitizers, and the tools that keep builds short.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
# A change inside a shared library does not relink the programs that load it.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

# Programs are compiled like the libraries (-fPIC, not -fPIE), so that all can share one precompiled header.
add_compile_options(-fPIC -fno-semantic-interposition -fvisibility-inlines-hidden)
set(CMAKE_CXX_COMPILE_OPTIONS_PIE -fPIC)

# A product and a sum round one at a time, as written, whatever processor a build aims at: code that works on several
# coordinates at once must give the bits of code that works on one.
add_compile_options(-ffp-contract=off)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 raises these inside the standard library, in correct code, once it has been inlined.
    add_compile_options(-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                        -Wno-maybe-uninitialized -Wno-use-after-free -Wno-free-nonheap-object)
endif()
if(QEL_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

if(QEL_SANITIZE)
    add_compile_options(-fsanitize=${QEL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QEL_SANITIZE})
    if(QEL_SANITIZE MATCHES "thread")
        add_compile_definitions(QEL_THREAD_SANITIZER)
    else()
        add_compile_definitions(_GLIBCXX_ASSERTIONS)
    endif()
endif()

find_program(QEL_MOLD mold)
if(QEL_MOLD)
    add_link_options(-fuse-ld=mold)
endif()

find_program(QEL_CCACHE ccache)
if(QEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # Paths are hashed relative to the checkout, so that all checkouts on a machine share their objects.
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
        CCACHE_INODECACHE=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${QEL_CCACHE})
endif()

# Adds a target that only precompiles the given third-party headers, for others to reuse. None of our own headers is
# precompiled: editing one then rebuilds only the files that include it.
function(qel_add_precompiled_header name)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/precompiled.cpp CONTENT "")
    add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/precompiled.cpp)
    list(TRANSFORM ARGN REPLACE "(.+)" "<\\1>")
    target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

set(QEL_STANDARD_HEADERS algorithm array atomic cmath cstdint cstring functional limits map memory mutex optional
    span string string_view unordered_map unordered_set utility variant vector)
qel_add_precompiled_header(qel_precompiled ${QEL_STANDARD_HEADERS})
