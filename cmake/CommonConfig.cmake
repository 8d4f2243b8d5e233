# One place for the compiler settings every target shares.
add_library(vodrik_common INTERFACE)
target_compile_features(vodrik_common INTERFACE cxx_std_20)
target_compile_definitions(vodrik_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)
target_compile_options(vodrik_common INTERFACE -Wall -Wextra -Wpedantic)

option(VODRIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VODRIK_SANITIZE)
  target_compile_options(vodrik_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vodrik_common INTERFACE -fsanitize=address,undefined)
endif()

# Debian's hardening for what is shipped, in the package's Release build:
# the C library's string and memory calls checked where their sizes are
# known, stack canaries, and every symbol bound at start-up so that the
# relocations can be made read-only (scripts/install-check looks for both).
if(NOT VODRIK_SANITIZE)
  target_compile_options(vodrik_common INTERFACE
    "$<$<CONFIG:Release>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  target_link_options(vodrik_common INTERFACE "$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
endif()
