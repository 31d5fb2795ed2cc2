# The compiler cache: every compile goes through cmake/qen-compiler-cache, which finds the user's
# one cache for all clones and trees (~/.cache/pellix-build/ccache, the build's own folder of the
# user's cache folder, beside the database engine's source, so that its size cap is its own) when
# the compile runs. Nothing of the configuring user's HOME is in a compile line: a second user of a
# built tree (the README's second client, with a HOME of its own) reconfigures it and compiles
# nothing. The four trees of a commit take about 0.6 GB.
find_program(QEN_CCACHE ccache)
if(QEN_CCACHE)
    set(QEN_CCACHE_SIZE 5G CACHE STRING "Size cap of the compiler cache")
    set(QEN_CCACHE_LAUNCHER /bin/sh ${CMAKE_CURRENT_LIST_DIR}/qen-compiler-cache ${QEN_CCACHE}
        ${PROJECT_SOURCE_DIR} ${QEN_CCACHE_SIZE})
    set(CMAKE_C_COMPILER_LAUNCHER ${QEN_CCACHE_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QEN_CCACHE_LAUNCHER})
    # Said once to the user who configures; each compile decides for itself.
    if(DEFINED ENV{CCACHE_DIR})
        set(dir $ENV{CCACHE_DIR})
    elseif("$ENV{XDG_CACHE_HOME}" MATCHES "^/")
        set(dir $ENV{XDG_CACHE_HOME}/pellix-build/ccache)
    else()
        set(dir $ENV{HOME}/.cache/pellix-build/ccache)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(made EQUAL 0)
        set(probe ${dir}/.qen-writable-${CMAKE_CXX_COMPILER_ID})
        execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${probe} RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
        file(REMOVE ${probe})
    endif()
    if(NOT made EQUAL 0)
        message(NOTICE "build: the compiler cache ${dir} cannot be written; compiles run without it")
    endif()
endif()
