# Derives the service host and port from TESSIVO_SERVICE_ORIGIN and fixes the outside hosts of
# the link policy, so that the native code and the page script get them from one place.

string(TOLOWER "${TESSIVO_SERVICE_ORIGIN}" _origin)
if(NOT _origin MATCHES "^https://([a-z0-9.-]+)(:([0-9]+))?$")
  message(FATAL_ERROR
    "TESSIVO_SERVICE_ORIGIN must look like https://host or https://host:port, got '${TESSIVO_SERVICE_ORIGIN}'")
endif()
set(TESSIVO_SERVICE_HOST "${CMAKE_MATCH_1}")
if(CMAKE_MATCH_3)
  set(TESSIVO_SERVICE_PORT "${CMAKE_MATCH_3}")
else()
  set(TESSIVO_SERVICE_PORT 443)
endif()
# The serialised form the client compares addresses against: no default port, no trailing slash.
if(TESSIVO_SERVICE_PORT EQUAL 443)
  set(TESSIVO_SERVICE_ORIGIN_NORMALISED "https://${TESSIVO_SERVICE_HOST}")
else()
  set(TESSIVO_SERVICE_ORIGIN_NORMALISED "https://${TESSIVO_SERVICE_HOST}:${TESSIVO_SERVICE_PORT}")
endif()

set(TESSIVO_POST_HOSTS www.xiaohongshu.com xhslink.com www.xhslink.com xhs.cn www.xhs.cn)
set(TESSIVO_PAYMENT_DOMAIN alipay.com)
set(TESSIVO_IMAGE_SEARCH_HOST image.baidu.com)

list(JOIN TESSIVO_POST_HOSTS "\",\"" _joined)
set(TESSIVO_POST_HOSTS_JSON "[\"${_joined}\"]")
list(JOIN TESSIVO_POST_HOSTS "\", \"" _joined)
set(TESSIVO_POST_HOSTS_CXX "\"${_joined}\"")

if(TESSIVO_EXTRA_CA AND NOT EXISTS "${TESSIVO_EXTRA_CA}")
  message(FATAL_ERROR "TESSIVO_EXTRA_CA names a file that does not exist: ${TESSIVO_EXTRA_CA}")
endif()
message(STATUS "Tessivo service origin: ${TESSIVO_SERVICE_ORIGIN_NORMALISED}")
