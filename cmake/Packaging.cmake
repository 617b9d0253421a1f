# The Debian package of everything cmake --install installs (cpack -G DEB in
# the release build folder): the programs, the man pages, libquorv (static and
# shared), its header and package files, under /usr. The run-time
# dependencies come from dpkg-shlibdeps; building against the library needs
# the development files of its three dependencies, which the package
# recommends.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorv)
set(CPACK_PACKAGE_VENDOR "quorv")
set(CPACK_PACKAGE_CONTACT "quorv developers <quorv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "cross-group discrete-logarithm-equality proofs (Ed25519 and secp256k1)")
set(CPACK_PACKAGE_DESCRIPTION
  "proofsmith makes, and proofcheck checks, a zero-knowledge proof that one secret is the discrete logarithm of both an Ed25519 and a secp256k1 public key. libquorv offers the same through a C interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file and the ldconfig trigger for libquorv.so.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsodium-dev, libsecp256k1-dev, libutf8proc-dev")
include(CPack)
