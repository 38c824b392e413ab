# Every piece of the module is an object library, so that the Octave module,
# the unit tests and their sanitized twin each link the same sources without
# caring about static-library order (reader, gateway and host call each other).
set(LOADKVF_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(LOADKVF_THREAD_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)

# loadkvf_add_objects(NAME source...) makes NAME and, with LOADKVF_SANITIZERS,
# NAME_sanitized (ASan+UBSan) and NAME_tsan (ThreadSanitizer) from the same
# sources.
function(loadkvf_add_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(LOADKVF_SANITIZERS)
    add_library(${name}_sanitized OBJECT ${ARGN})
    target_include_directories(${name}_sanitized PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name}_sanitized PRIVATE ${LOADKVF_SANITIZE_FLAGS})
    add_library(${name}_tsan OBJECT ${ARGN})
    target_include_directories(${name}_tsan PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name}_tsan PRIVATE ${LOADKVF_THREAD_SANITIZE_FLAGS})
  endif()
endfunction()
