# Definitions every JUCE-based target of the project shares. Debian's JUCE is built without
# FLAC, Ogg Vorbis, curl and the web browser; asking for them fails at link time.
set(GROVIK_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Debian's JUCE leaves out its own copies of libpng and libjpeg; on Linux it links the system's
# through pkg-config, for Windows the cross-built ones (scripts/windows-deps.sh) are linked here.
if(WIN32)
    list(APPEND GROVIK_JUCE_DEFINITIONS JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    set(GROVIK_JUCE_IMAGE_LIBRARIES PNG::PNG JPEG::JPEG)
endif()

# A JUCE executable that cannot link the product library and so compiles its own copy of the
# modules it names: the artwork generator, whose pictures the library embeds. Without link-time
# optimisation: it runs for a moment at build time, and LTO would only make its copy slower to
# build.
function(grovik_add_juce_console_app target)
    juce_add_console_app(${target})
    target_compile_definitions(${target} PRIVATE ${GROVIK_JUCE_DEFINITIONS})
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
endfunction()
