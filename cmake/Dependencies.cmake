find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
if(QUORV_TESTS)
  find_package(GTest REQUIRED)
  # ICU is no dependency of the library or the programs: the diagnostics
  # tests check the escaping decision of the debug form against its
  # properties, an implementation independent of utf8proc.
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
endif()
if(QUORV_BENCH)
  find_package(benchmark REQUIRED)
endif()
