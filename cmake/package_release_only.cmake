# Run by CPack before it packs: a build that trusts an extra certificate authority (the stand-in
# service's) or lets the engine's remote debugging through is for development and tests and must
# not reach users as a package.
if(CPACK_TESSIVO_EXTRA_CA)
  message(FATAL_ERROR "This build trusts ${CPACK_TESSIVO_EXTRA_CA} (TESSIVO_EXTRA_CA); "
                      "make packages from a release build without it (scripts/package.sh).")
endif()
if(CPACK_TESSIVO_REMOTE_DEBUGGING)
  message(FATAL_ERROR "This build lets the engine's remote debugging through (TESSIVO_REMOTE_DEBUGGING); "
                      "make packages from a release build without it (scripts/package.sh).")
endif()
