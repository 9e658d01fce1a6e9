# Strict warnings for the project's own sources only; JUCE's module sources, compiled inside
# the same targets, keep the framework's defaults.
function(grovik_enable_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Adds the project's own sources to a target (which may live in another directory) and
# compiles them with strict warnings.
function(grovik_add_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
endfunction()
