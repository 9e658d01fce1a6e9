# The plug-in. JUCE's shared-code target "GrovikControl" is a static library that holds the
# JUCE modules and all of the product's code; the VST3, Standalone (and on macOS AU) targets
# wrap it, and the tests, benchmarks and tools link it as well.
set(GROVIK_FORMATS VST3 Standalone)
if(APPLE)
    list(APPEND GROVIK_FORMATS AU)
endif()
# LV2 on Linux. Not in sanitizer builds: its TTL files are written at build time by a program
# that loads the built library, which a sanitizer runtime would have to be preloaded into.
set(GROVIK_BUILD_LV2 OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT GROVIK_SANITIZER)
    set(GROVIK_BUILD_LV2 ON)
    list(APPEND GROVIK_FORMATS LV2)
endif()
# The plug-in's LV2 URI: hosts save sessions by it, so it never changes.
set(GROVIK_LV2_URI "https://vinnex.example/plugins/grovik-control")

juce_add_plugin(GrovikControl
    PRODUCT_NAME "Grovik Control"
    COMPANY_NAME "Vinnex Pro Audio"
    COMPANY_WEBSITE "https://vinnex.example"
    BUNDLE_ID "com.vinnexproaudio.grovikcontrol"
    PLUGIN_MANUFACTURER_CODE Vnxa
    PLUGIN_CODE Grvk
    VERSION ${PROJECT_VERSION}
    FORMATS ${GROVIK_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Tools
    LV2URI "${GROVIK_LV2_URI}"
    AU_MAIN_TYPE kAudioUnitType_Effect)

# The app's own file calls (the framework's) reach long paths where Windows allows them.
grovik_long_path_aware(GrovikControl_Standalone)

target_compile_definitions(GrovikControl PUBLIC ${GROVIK_JUCE_DEFINITIONS})
target_include_directories(GrovikControl PUBLIC "${PROJECT_SOURCE_DIR}")
set_target_properties(GrovikControl PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

target_link_libraries(GrovikControl
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_gui_extra
        grovik_hub
        grovik_recall
        ${GROVIK_JUCE_IMAGE_LIBRARIES}
    PUBLIC
        juce::juce_recommended_config_flags
        Poco::Foundation
        Poco::Net
        Threads::Threads)

# The modules are linked privately so that they are compiled once, here; consumers of the
# library get their include paths and definitions without compiling them again.
target_include_directories(GrovikControl INTERFACE
    $<TARGET_PROPERTY:GrovikControl,INCLUDE_DIRECTORIES>)
target_compile_definitions(GrovikControl INTERFACE
    $<FILTER:$<TARGET_PROPERTY:GrovikControl,COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE|JUCE_STANDALONE_APPLICATION>)

if(GROVIK_BUILD_LV2)
    include(GrovikLv2)
endif()

add_subdirectory(resources)
add_subdirectory(plugin)
add_subdirectory(settings)
add_subdirectory(ui)

# `cmake --build <dir> --target install_vst3` copies the VST3 bundle into ~/.vst3 (the HOME of
# whoever builds, read at build time).
add_custom_target(install_vst3
    COMMAND ${CMAKE_COMMAND}
        "-DBUNDLE=$<TARGET_GENEX_EVAL:GrovikControl_VST3,$<TARGET_PROPERTY:GrovikControl_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        -DDESTINATION_FOLDER=.vst3
        -P "${PROJECT_SOURCE_DIR}/cmake/InstallBundle.cmake"
    DEPENDS GrovikControl_VST3
    VERBATIM)
