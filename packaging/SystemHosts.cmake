# Run by `cmake --install` (and CPack's install): the system-wide manifests that tell each browser
# where our native messaging host is and which extension may start it, in the folders Debian's
# browsers read (Chromium: /etc/chromium, Google Chrome: /etc/opt/chrome, Firefox: /usr/lib/mozilla).
# The browsers read only those fixed folders, so only an install at /usr (all three) or /usr/local
# (the two under /etc) writes them; any other prefix (a home, the portable folder) writes none.
# The extension ids are the ones BrowserHostManifests pins; the package test compares the two.
set(ostrel_chromium_extension "oomjplhdcmoefgbikcjipoacjpkmgmha")
set(ostrel_firefox_extension "browser@ostrel.org")
set(ostrel_manifest "org.ostrel.browser_host.json")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    message(STATUS "No system-wide browser manifests for the prefix ${CMAKE_INSTALL_PREFIX}")
    return()
endif()
set(OSTREL_HOST_PATH "${CMAKE_INSTALL_PREFIX}/lib/ostrel/ostrel-browser-host")
set(OSTREL_CHROMIUM_EXTENSION "${ostrel_chromium_extension}")
set(OSTREL_FIREFOX_EXTENSION "${ostrel_firefox_extension}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/browser/chromium.json.in" ostrel_chromium)
file(READ "${CMAKE_CURRENT_LIST_DIR}/browser/firefox.json.in" ostrel_firefox)
string(CONFIGURE "${ostrel_chromium}" ostrel_chromium @ONLY)
string(CONFIGURE "${ostrel_firefox}" ostrel_firefox @ONLY)

set(ostrel_targets "/etc/chromium/native-messaging-hosts" "/etc/opt/chrome/native-messaging-hosts")
foreach(folder ${ostrel_targets})
    message(STATUS "Installing: $ENV{DESTDIR}${folder}/${ostrel_manifest}")
    file(WRITE "$ENV{DESTDIR}${folder}/${ostrel_manifest}" "${ostrel_chromium}")
endforeach()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Installing: $ENV{DESTDIR}/usr/lib/mozilla/native-messaging-hosts/${ostrel_manifest}")
    file(WRITE "$ENV{DESTDIR}/usr/lib/mozilla/native-messaging-hosts/${ostrel_manifest}" "${ostrel_firefox}")
endif()
