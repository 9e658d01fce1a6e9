# The LV2 wrapper's settings, and `cmake --build <dir> --target install_lv2`, which copies the
# bundle into ~/.lv2 (the HOME of whoever builds, read at build time).
#
# JUCE's wrapper includes "JuceLV2Defines.h"; the target finds lv2/JuceLV2Defines.h first, which
# keeps the parameters' URIs their IDs (see there).
#
# The URI is defined for the shared code (and so for every target that links it) rather than
# only in the header JUCE generates: Debian's framework checks for it before that header is read,
# and would otherwise use the product name, which is no URI.
target_include_directories(GrovikControl_LV2 BEFORE PRIVATE "${PROJECT_SOURCE_DIR}/lv2")
target_compile_definitions(GrovikControl PRIVATE "JucePlugin_LV2URI=\"${GROVIK_LV2_URI}\"")

set(GROVIK_LV2_BUNDLE "$<TARGET_GENEX_EVAL:GrovikControl_LV2,$<TARGET_PROPERTY:GrovikControl_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")

add_custom_target(install_lv2
    COMMAND ${CMAKE_COMMAND} "-DBUNDLE=${GROVIK_LV2_BUNDLE}" -DDESTINATION_FOLDER=.lv2
        -P "${PROJECT_SOURCE_DIR}/cmake/InstallBundle.cmake"
    DEPENDS GrovikControl_LV2
    VERBATIM)
