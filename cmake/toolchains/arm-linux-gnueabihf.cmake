# Debian armhf (arm-linux-gnueabihf), with Debian's cross compiler g++-arm-linux-gnueabihf (debian-cross.cmake).
set(QUORV_CROSS_TRIPLET arm-linux-gnueabihf)
set(QUORV_CROSS_LOADER /lib/ld-linux-armhf.so.3)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
