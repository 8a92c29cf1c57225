# Deployment settings compiled into the program. The values below are the demo values that the
# bundled demo portal (demo/) shares; a production build passes its own with -D at configure time.
set(MORVANE_PORTAL_BASE_URL "http://127.0.0.1:18443/Tovix" CACHE STRING
    "Portal base URL (scheme, host, optional port, path /Tovix, no trailing slash)")
set(MORVANE_BUSINESS_NUMBER "12345678" CACHE STRING "The firm's business number (8 digits)")
set(MORVANE_HASH_KEY_1 "demohashkeyone" CACHE STRING "Identity-code key 1 (14 lower-case letters)")
set(MORVANE_HASH_KEY_2 "DemoHashKeyTwoForTheLocalPortalXyz" CACHE STRING
    "Identity-code key 2 (34 letters)")
set(MORVANE_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Publisher's Ed25519 public key for update signatures (PEM, or a file path ending in .pem)")
set(MORVANE_LEGAL_COPYRIGHT "Copyright (C) 2026 Tovix Securities. All rights reserved." CACHE STRING
    "Rights line shown in the About box")

if(MORVANE_UPDATE_PUBLIC_KEY STREQUAL "")
    set(MORVANE_UPDATE_PUBLIC_KEY "${CMAKE_SOURCE_DIR}/demo/keys/update-public.pem")
endif()
if(MORVANE_UPDATE_PUBLIC_KEY MATCHES "\\.pem$" AND EXISTS "${MORVANE_UPDATE_PUBLIC_KEY}")
    file(READ "${MORVANE_UPDATE_PUBLIC_KEY}" MORVANE_UPDATE_PUBLIC_KEY_PEM)
else()
    set(MORVANE_UPDATE_PUBLIC_KEY_PEM "${MORVANE_UPDATE_PUBLIC_KEY}")
endif()

set(MORVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildSettings.cpp.in"
               "${MORVANE_GENERATED_DIR}/BuildSettings.cpp" @ONLY)
