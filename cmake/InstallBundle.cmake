# Copies the plug-in bundle given as BUNDLE into DESTINATION_FOLDER (.vst3, .lv2) of the user's
# home. file(COPY) keeps the timestamps and skips a file whose copy has the same one, so an
# unchanged bundle is not copied again; files the bundle no longer has are removed.
get_filename_component(bundle_name "${BUNDLE}" NAME)
set(destination "$ENV{HOME}/${DESTINATION_FOLDER}/${bundle_name}")

file(GLOB_RECURSE installed RELATIVE "${destination}" "${destination}/*")
foreach(file IN LISTS installed)
    if(NOT EXISTS "${BUNDLE}/${file}")
        file(REMOVE "${destination}/${file}")
    endif()
endforeach()

file(COPY "${BUNDLE}/" DESTINATION "${destination}")
message(STATUS "Installed ${destination}")
