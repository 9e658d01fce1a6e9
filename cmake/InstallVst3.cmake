# Copies the VST3 bundle given as BUNDLE into the user's ~/.vst3 folder, replacing an older copy.
get_filename_component(bundle_name "${BUNDLE}" NAME)
set(destination "$ENV{HOME}/.vst3")
file(MAKE_DIRECTORY "${destination}")
file(REMOVE_RECURSE "${destination}/${bundle_name}")
file(COPY "${BUNDLE}" DESTINATION "${destination}")
message(STATUS "Installed ${destination}/${bundle_name}")
