# KAVREL_SANITIZE builds every target of ours with AddressSanitizer and
# UndefinedBehaviorSanitizer; any undefined behaviour ends the program.
option(KAVREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(KAVREL_SANITIZE)
  set(KAVREL_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${KAVREL_SANITIZER_FLAGS})
  add_link_options(${KAVREL_SANITIZER_FLAGS})
endif()
