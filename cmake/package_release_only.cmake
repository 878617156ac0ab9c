# Run by CPack before it packs: a build that trusts an extra certificate authority (the stand-in
# service's) is for development and tests and must not reach users as a package.
if(CPACK_TESSIVO_EXTRA_CA)
  message(FATAL_ERROR "This build trusts ${CPACK_TESSIVO_EXTRA_CA} (TESSIVO_EXTRA_CA); "
                      "make packages from a release build without it (scripts/package.sh).")
endif()
