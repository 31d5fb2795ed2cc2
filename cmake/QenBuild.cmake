# Project-wide compiler settings and the helpers that declare layers, tests and benchmarks.

include(${CMAKE_CURRENT_LIST_DIR}/QenCompilerCache.cmake)

# Mesa's own disk cache of compiled shaders, for the drawing tests that run alone (below): in the
# build's folder of the user's cache folder, beside the compiler cache, so that a clone of a commit
# that another clone has tested compiles no shader again; each forked test otherwise compiles its
# shaders anew, about a fifth of a drawing test's time in the sanitizer trees. Mesa keys every
# entry by its own build and the shader's source, and writes each file whole under a lock, so
# clones and trees share it safely. A folder that cannot be made or written leaves the cache in the
# build tree, where it serves the later tests of the same run.
if(DEFINED ENV{XDG_CACHE_HOME})
    set(QEN_MESA_SHADER_CACHE_DIR $ENV{XDG_CACHE_HOME}/pellix-build/mesa-shader-cache)
else()
    set(QEN_MESA_SHADER_CACHE_DIR $ENV{HOME}/.cache/pellix-build/mesa-shader-cache)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${QEN_MESA_SHADER_CACHE_DIR}
    RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
if(made EQUAL 0)
    set(probe ${QEN_MESA_SHADER_CACHE_DIR}/.qen-writable)
    execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${probe} RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE ${probe})
endif()
if(NOT made EQUAL 0)
    set(QEN_MESA_SHADER_CACHE_DIR ${CMAKE_BINARY_DIR}/mesa-shader-cache)
endif()
# __FILE__ relative to the source root in every build (log lines, assertions, test failures), and
# the same bytes in every clone.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# The compiler cache hands the compiler those paths relative to the build folder instead
# ("../../Code/..."), the batches' files included (qen_batch_sources) too.
file(RELATIVE_PATH root_from_build ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" root_from_build "${root_from_build}")
if(root_from_build)
    add_compile_options(-fmacro-prefix-map=${root_from_build}/=)
endif()

# lld links the large test, benchmark and fuzz executables in about a third of the processor time
# of the default linker, and each tree's build ends waiting for those links.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QEN_HAVE_LLD)
if(QEN_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Assertions stay on in RelWithDebInfo: the default build is the one the tests run.
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

add_library(qen_build_flags INTERFACE)
target_compile_options(qen_build_flags INTERFACE -Wall -Wextra)
if(QEN_WERROR)
    target_compile_options(qen_build_flags INTERFACE -Werror)
endif()
# UndefinedBehaviorSanitizer's checks, its vptr check above all, take about two fifths of the
# compile of a batch of tests: the test executables' own sources (marked QEN_TEST_BODIES by
# qen_add_test_executable, a property this usage requirement reads on the target it is used by)
# are compiled with AddressSanitizer alone; the product's code, the test support and the tools
# keep every check (an inline function or template of the product that a test instantiates may
# run as the test's unchecked copy, which the linker can take for every caller that does not
# inline it). The executables still link UndefinedBehaviorSanitizer's runtime.
if(QEN_SANITIZE)
    set(QEN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(qen_build_flags INTERFACE
        $<IF:$<BOOL:$<TARGET_PROPERTY:QEN_TEST_BODIES>>,-fsanitize=address,-fsanitize=address$<COMMA>undefined>
        -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(qen_build_flags INTERFACE ${QEN_SANITIZER_FLAGS})
endif()
# The fuzz build: every library carries the fuzzer's coverage hooks and the sanitizers; the
# fuzz targets link libFuzzer itself (Fuzz/CMakeLists.txt).
if(QEN_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QEN_BUILD_FUZZERS needs clang (the fuzz preset uses clang++-14)")
    endif()
    set(QEN_FUZZ_SANITIZERS address,undefined)
    target_compile_options(qen_build_flags INTERFACE
        -fsanitize=fuzzer-no-link,${QEN_FUZZ_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(qen_build_flags INTERFACE -fsanitize=${QEN_FUZZ_SANITIZERS})
endif()
option(QEN_SANITIZE_THREAD "Build with ThreadSanitizer (not together with QEN_SANITIZE)" OFF)
if(QEN_SANITIZE_THREAD)
    if(QEN_SANITIZE)
        message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
    endif()
    set(QEN_THREAD_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    target_compile_options(qen_build_flags INTERFACE ${QEN_THREAD_SANITIZER_FLAGS})
    target_link_options(qen_build_flags INTERFACE ${QEN_THREAD_SANITIZER_FLAGS})
endif()
# Every executable of a sanitizer tree carries the settings that avoid the runtimes' own faults
# (qenSanitizerOptions.cpp); the runtime finds them only in the executable itself.
if(QEN_SANITIZE OR QEN_SANITIZE_THREAD OR QEN_BUILD_FUZZERS)
    target_sources(qen_build_flags INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/qenSanitizerOptions.cpp>)
endif()

find_package(Threads REQUIRED)

# qen_add_layer(<target> FOLDERS <folder>...): one static library per layer, its sources
# gathered from the layout folders given relative to the current source directory.
function(qen_add_layer target)
    cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS" ${ARGN})
    set(sources)
    foreach(folder IN LISTS ARG_FOLDERS)
        file(GLOB folder_sources CONFIGURE_DEPENDS
            ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
        list(APPEND sources ${folder_sources})
    endforeach()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/Code)
    target_link_libraries(${target} PUBLIC qen_build_flags ${ARG_DEPENDS})
endfunction()

# qen_glob_below(<out> <folder>... [EXCLUDE <folder>...]): every .cpp below the folders (relative
# to the current source directory) except those below the excluded ones, which another executable
# builds; a layer spread over several code folders has its tests in as many.
function(qen_glob_below out)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    set(sources)
    foreach(folder IN LISTS ARG_UNPARSED_ARGUMENTS)
        file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
        list(APPEND sources ${folder_sources})
    endforeach()
    # An excluded entry is a folder or a single file.
    foreach(folder IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}(/|$)")
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

option(QEN_UNITY_BUILD "Compile the code, the tests and the benchmarks in batches (unity build)" ON)

# qen_batch_sources(<target> [GROUPS] [SIZE <n>] [ALONE <file>...]): with QEN_UNITY_BUILD, the
# target's C and C++ sources are compiled in batches of n (default eight), one batch file per
# language, in the order of the target's sources; with GROUPS, a batch holds the sources whose
# UNITY_GROUP property names it, and a source without one is compiled alone. The files named
# (relative to the calling folder), those marked SKIP_UNITY_BUILD_INCLUSION, and those with compile
# options, definitions, flags or include folders of their own are compiled alone as well.
#
# The batch files are written here rather than by CMake's UNITY_BUILD, which includes each source
# by its absolute path: every clone would then compile different text, and no clone could take
# another's batches from the shared compiler cache. Ours include a source by its path below the
# source root, which the batch's compile line names (-iquote) and the compiler cache rewrites
# relative to the build folder, so each batch is the same bytes in every clone.
function(qen_batch_sources target)
    cmake_parse_arguments(ARG "GROUPS" "SIZE" "ALONE" ${ARGN})
    if(NOT ARG_SIZE)
        set(ARG_SIZE 8)
    endif()
    if(NOT QEN_UNITY_BUILD)
        return()
    endif()
    if(ARG_ALONE)
        set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    # The batches are written once the calling folder is done, so that the sources and properties
    # given after this call count too.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qen_write_batches [[${target}]] [[${ARG_GROUPS}]] ${ARG_SIZE})")
endfunction()

# qen_write_batches(<target> <groups> <size>): writes the target's batch files (qen_batch_sources)
# and compiles them in place of the sources they include.
function(qen_write_batches target groups size)
    get_target_property(sources ${target} SOURCES)
    set(batched)
    set(batch_files)
    foreach(language IN ITEMS C CXX)
        set(count 0)
        set(names)
        foreach(file IN LISTS sources)
            if(file MATCHES "\\$<")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
            get_source_file_property(file_language ${file} LANGUAGE)
            if(NOT file_language)
                get_filename_component(extension ${file} LAST_EXT)
                string(REGEX REPLACE "^\\." "" extension "${extension}")
                if(extension IN_LIST CMAKE_${language}_SOURCE_FILE_EXTENSIONS)
                    set(file_language ${language})
                endif()
            endif()
            if(NOT file_language STREQUAL language)
                continue()
            endif()
            # Alone: marked so, or with settings of its own that the other files of a batch would
            # take too; and a file outside the source root (none so far), which has no path
            # below it.
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${file} NORMALIZE inside)
            set(alone FALSE)
            foreach(property IN ITEMS SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS
                    COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
                get_source_file_property(value ${file} ${property})
                if(value)
                    set(alone TRUE)
                endif()
            endforeach()
            if(groups)
                get_source_file_property(name ${file} UNITY_GROUP)
                if(NOT name)
                    set(alone TRUE)
                endif()
            else()
                math(EXPR name "${count} / ${size}")
                set(name batch_${name})
            endif()
            cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
            if(alone OR NOT inside OR file IN_LIST batched)
                continue()
            endif()
            math(EXPR count "${count} + 1")
            if(NOT name IN_LIST names)
                list(APPEND names ${name})
                set(text_${name} "/* One translation unit of several files (cmake/QenBuild.cmake). */\n")
            endif()
            string(APPEND text_${name} "#include \"${file}\"\n")
            list(APPEND batched ${file})
        endforeach()
        foreach(name IN LISTS names)
            if(language STREQUAL CXX)
                set(batch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/batches/${name}.cpp)
            else()
                set(batch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/batches/${name}.c)
            endif()
            # Rewritten only when its text changes: a new configuration rebuilds only the batches
            # whose files changed.
            set(old)
            if(EXISTS ${batch})
                file(READ ${batch} old)
            endif()
            if(NOT "${old}" STREQUAL "${text_${name}}")
                file(WRITE ${batch} "${text_${name}}")
            endif()
            list(APPEND batch_files ${batch})
        endforeach()
    endforeach()
    # The sources the batches include leave the target, which compiles the batches in their place.
    set(kept)
    foreach(file IN LISTS sources)
        if(NOT file MATCHES "\\$<")
            cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
            cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
            if(path IN_LIST batched)
                continue()
            endif()
        endif()
        list(APPEND kept ${file})
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
    set_source_files_properties(${batch_files} PROPERTIES COMPILE_OPTIONS "-iquote;${PROJECT_SOURCE_DIR}")
endfunction()

# qen_add_test_executable(<target> [NO_THREADS] [PARTS <n>] FOLDER <folder under Tests/>...
# [EXCLUDE <folder>...] LIBRARIES <libs>... [LAUNCHER <command>...] [LABELS <label>...]): one
# GoogleTest executable per layer, all test sources
# below the folders but the excluded ones, with the shared test main (Tests/support/qenTestMain.cpp).
# Every test becomes a test of its own; the executable run whole, as one process, is the test
# "<target>" labelled "whole": tests that pass on their own can still break each other (state one
# leaves for the next, threads one leaves running), and only a run of many in one process shows
# it. The whole run takes its tests in a shuffled order (a seed of GTEST_RANDOM_SEED, which
# scripts/test sets, or of the clock; the run prints it), so that a test that passes only after
# another, or fails only after one, shows too. The same tests alone, each in a process forked for
# it, make the shards labelled "alone", for a local run. The default test preset runs the tests of
# their own and the whole runs; the asan and tsan presets, which CI runs, the whole runs.
#
# PARTS n splits the whole run into n processes, "<target>.part.K", each running every n-th test
# in its own shuffled order: the slowest executables then run on several processors at once, and a
# run of tests on many processors does not end waiting for one of them.
#
# NO_THREADS marks an executable whose code starts no thread: ThreadSanitizer would have nothing to
# check, so the tsan tree leaves it out, and its whole run elsewhere fails when a test leaves a
# thread running, so that the mark cannot go stale.
#
# LABELS are given to the whole runs besides "whole"; "client" marks the client's own executables,
# whose tsan runs scripts/test starts after the libraries' when its time budget is short.
function(qen_add_test_executable target)
    cmake_parse_arguments(ARG "NO_THREADS" "PARTS" "FOLDER;EXCLUDE;LIBRARIES;LAUNCHER;LABELS" ${ARGN})
    qen_glob_below(sources ${ARG_FOLDER} EXCLUDE ${ARG_EXCLUDE})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} qen_test_support qen_test_main GTest::gmock GTest::gtest)
    # Test code needs no -O2 and no debug information beyond line tables (the code under test keeps
    # both): compiling the test bodies at -O1 saves about a fifth of the default build, -g1 about
    # a fifth of what is left for them. In the sanitizer trees, whose code under test runs at -O1,
    # the test bodies are not optimised at all: optimising their long functions of assertions
    # takes most of their compile time. Nor do they carry line tables there, which cost a tenth to
    # a quarter of a batch's time: a failed assertion names its own file and line, and a
    # sanitizer's report still names the test's functions and the lines of the code under test.
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1> $<$<CONFIG:Debug>:-O0 -g0>)
    # Nor are they checked by UndefinedBehaviorSanitizer in the asan tree (qen_build_flags).
    set_target_properties(${target} PROPERTIES QEN_TEST_BODIES ON)
    # Test files are compiled in batches of sixteen, one translation unit each: GoogleTest's headers
    # and templates, and the headers every test of a layer includes, are then parsed and
    # instantiated once per batch instead of once per file, which halves the tests' compile time (a
    # precompiled header saves far less: loading one costs about as much as parsing it). In the
    # sanitizer trees most of a batch's time goes to generating, with instrumentation, every inline
    # function and template instance the batch uses, once per batch: sixteen files a batch take
    # about a sixth less than eight, thirty-two only a few hundredths less than sixteen, and a batch
    # of sixteen stays within about a gigabyte and a half of compiler memory. A file that cannot
    # share a translation unit is marked SKIP_UNITY_BUILD_INCLUSION (Tests/CMakeLists.txt) and
    # compiled alone.
    qen_batch_sources(${target} SIZE 16)
    set(whole_flags --gtest_brief=1 --gtest_shuffle)
    set(whole_labels whole ${ARG_LABELS})
    if(ARG_NO_THREADS)
        if(QEN_SANITIZE_THREAD)
            set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
            return()
        endif()
        list(APPEND whole_flags --qen_no_threads=1)
    endif()
    # LAUNCHER: a command every run of the executable goes through (its discovery too), e.g. a
    # private session bus around tests that need one.
    if(ARG_LAUNCHER)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    # The whole runs start first, so a parallel run does not end waiting for one of them. Their
    # limit is the presets' fifteen minutes doubled: a whole run under a sanitizer, beside the
    # other tests of a parallel run, can come near the fifteen.
    if(NOT ARG_PARTS OR ARG_PARTS LESS 2)
        add_test(NAME ${target} COMMAND ${target} ${whole_flags})
        set_tests_properties(${target} PROPERTIES LABELS "${whole_labels}" COST 1000 TIMEOUT 1800)
    else()
        # GoogleTest's own sharding: the part runs the tests whose index leaves K modulo n, and a
        # death test's child, started with the same environment, ignores it.
        math(EXPR last "${ARG_PARTS} - 1")
        foreach(part RANGE ${last})
            add_test(NAME ${target}.part.${part} COMMAND ${target} ${whole_flags})
            set_tests_properties(${target}.part.${part} PROPERTIES LABELS "${whole_labels}" COST 1000 TIMEOUT 1800
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_PARTS};GTEST_SHARD_INDEX=${part}")
        endforeach()
    endif()
    # Every test alone, each in a process forked for it (Tests/support/qenAloneRunner.h), in shards
    # of about a dozen test files' tests, labelled "alone": what the tests registered one by one
    # above check, without starting the program anew per test, which costs most of a second in
    # the sanitizer trees. A drawing test alone compiles its shaders anew, unless Mesa keeps them
    # in its disk cache (QEN_MESA_SHADER_CACHE_DIR, above); a forked test ends without the leak
    # check, which the cache's thread could upset (the sanitizer presets turn the cache off for
    # the whole runs).
    list(LENGTH sources files)
    math(EXPR shards "(${files} + 11) / 12")
    math(EXPR last "${shards} - 1")
    foreach(shard RANGE ${last})
        add_test(NAME ${target}.alone.${shard} COMMAND ${target} --qen_alone=${shard}/${shards})
        set_tests_properties(${target}.alone.${shard} PROPERTIES LABELS alone COST 100)
        set_property(TEST ${target}.alone.${shard} PROPERTY ENVIRONMENT
            MESA_SHADER_CACHE_DISABLE=false MESA_SHADER_CACHE_DIR=${QEN_MESA_SHADER_CACHE_DIR})
    endforeach()
endfunction()

# qen_add_benchmark_executable(<target> FOLDER <folder under Benchmarks/>... [EXCLUDE <folder>...]
# LIBRARIES <libs>...)
function(qen_add_benchmark_executable target)
    cmake_parse_arguments(ARG "" "" "FOLDER;EXCLUDE;LIBRARIES" ${ARGN})
    qen_glob_below(sources ${ARG_FOLDER} EXCLUDE ${ARG_EXCLUDE})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark_main)
    # Figures come from the bench preset's release build; other trees only keep the benchmarks
    # compiling, which needs neither -O2 nor full debug information.
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
    # In batches of eight, as the tests (Benchmarks/CMakeLists.txt lists the files kept apart).
    qen_batch_sources(${target})
endfunction()

# qen_path_definitions(<target> [FROM <folder>] <NAME> <path> [<NAME> <path>]...): defines each
# NAME as the string of its path (absolute, generator expressions allowed) relative to the folder
# of the target's executable, or to FROM for a library whose executables lie there; code reads it
# back with qen::test::buildPath (Tests/support/qenBuildPath.h). An absolute path compiled in
# would differ from clone to clone, and no clone could take those objects from the shared cache.
function(qen_path_definitions target)
    cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
    if(NOT ARG_FROM)
        set(ARG_FROM $<TARGET_FILE_DIR:${target}>)
    endif()
    set(pairs ${ARG_UNPARSED_ARGUMENTS})
    while(pairs)
        list(POP_FRONT pairs name path)
        target_compile_definitions(${target} PRIVATE "${name}=\"$<PATH:RELATIVE_PATH,${path},${ARG_FROM}>\"")
    endwhile()
endfunction()
