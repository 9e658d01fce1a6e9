# -DGROVIK_SANITIZER=address builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; -DGROVIK_SANITIZER=thread with ThreadSanitizer.
if(GROVIK_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(GROVIK_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT GROVIK_SANITIZER STREQUAL "")
    message(FATAL_ERROR "GROVIK_SANITIZER must be empty, 'address' or 'thread'")
endif()
