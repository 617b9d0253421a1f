# Debian s390x (s390x-linux-gnu), with Debian's cross compiler g++-s390x-linux-gnu (debian-cross.cmake).
set(QUORV_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
