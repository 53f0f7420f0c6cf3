# kavrel_sanitizers: the instrumentation flags of our own targets, given to each of them through
# kavrel_warnings. KAVREL_SANITIZE builds them with AddressSanitizer and
# UndefinedBehaviorSanitizer (any undefined behaviour ends the program); KAVREL_BUILD_FUZZ adds
# libFuzzer's coverage instrumentation on top. Third-party code is left alone.
option(KAVREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# ThreadSanitizer cannot be combined with AddressSanitizer: a tree of its own.
option(KAVREL_TSAN "Build with ThreadSanitizer" OFF)

add_library(kavrel_sanitizers INTERFACE)
if(KAVREL_SANITIZE OR KAVREL_BUILD_FUZZ)
  set(_kavrel_sanitizer_flags
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(KAVREL_BUILD_FUZZ)
    list(APPEND _kavrel_sanitizer_flags -fsanitize=fuzzer-no-link)
    # Lets AddressSanitizer see reads past a vector's size that stay inside its capacity.
    target_compile_definitions(kavrel_sanitizers INTERFACE _GLIBCXX_SANITIZE_VECTOR)
  endif()
  target_compile_options(kavrel_sanitizers INTERFACE ${_kavrel_sanitizer_flags})
  target_link_options(kavrel_sanitizers INTERFACE ${_kavrel_sanitizer_flags})
endif()
if(KAVREL_TSAN)
  target_compile_options(kavrel_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kavrel_sanitizers INTERFACE -fsanitize=thread)
endif()
target_link_libraries(kavrel_warnings INTERFACE kavrel_sanitizers)
