# Debian arm64 (aarch64-linux-gnu), with Debian's cross compiler g++-aarch64-linux-gnu (debian-cross.cmake).
set(QUORV_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
