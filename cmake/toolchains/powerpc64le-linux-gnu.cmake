# Debian ppc64el (powerpc64le-linux-gnu), with Debian's cross compiler g++-powerpc64le-linux-gnu (debian-cross.cmake).
set(QUORV_CROSS_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
