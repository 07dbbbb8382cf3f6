# Warnings for every target of ours; errors in CI and the dev preset.
function(shr_target_defaults target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
    # Source locations in failure messages are relative to the project.
    target_compile_options(${target} PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
    if(SHR_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(SHR_SANITIZE)
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
      # The tests start thousands of instrumented processes: with the runtimes
      # linked in and a fixed load address, each starts in half the time.
      target_link_options(${target} PRIVATE -fsanitize=address,undefined -static-libasan -static-libubsan -no-pie)
    elseif(SHR_SANITIZE_THREAD)
      target_compile_options(${target} PRIVATE -fsanitize=thread)
      target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
  endif()
endfunction()
