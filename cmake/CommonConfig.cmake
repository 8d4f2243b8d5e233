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
