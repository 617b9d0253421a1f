# Debian i386 (i686-linux-gnu), with Debian's cross compiler g++-i686-linux-gnu (debian-cross.cmake).
# An x86-64 machine runs its programs itself: with a foreign root and no
# emulator they are linked to the root's loader (QUORV_CROSS_LOADER).
set(QUORV_CROSS_TRIPLET i686-linux-gnu)
set(QUORV_CROSS_MULTIARCH i386-linux-gnu)
set(QUORV_CROSS_LOADER /lib/ld-linux.so.2)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
