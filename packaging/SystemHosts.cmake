# Run by `cmake --install` (and CPack's install): the system-wide manifests that tell each browser
# where our native messaging host is and which extension may start it, in the folders Debian's
# browsers read (Chromium: /etc/chromium, Firefox: /usr/lib/mozilla), and, at /usr, the file that
# makes Debian's Chromium install our packed extension by itself. The browsers read only those
# fixed folders, so only an install at /usr (both) or /usr/local (the one under /etc) writes them;
# any other prefix (a home, the portable folder) writes none. Google Chrome reads its system-wide
# ones from /etc/opt/chrome alone, which Debian keeps for software installed under /opt: a package
# may not put files there, so Chrome gets the manifest in the user's home that the program writes
# when the student allows Chrome (as every browser does for the portable copy).
# The extension ids are the ones BrowserHostManifests pins; the package test compares the two.
set(ostrel_chromium_extension "mblpljiifpndnlbdjbobmekelbjeakkn")
# Unpacked copies loaded before the extension was signed have this id; they stay allowed.
set(ostrel_earlier_chromium_extension "oomjplhdcmoefgbikcjipoacjpkmgmha")
set(ostrel_firefox_extension "browser@ostrel.org")
set(ostrel_manifest "org.ostrel.browser_host.json")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    message(STATUS "No system-wide browser manifests for the prefix ${CMAKE_INSTALL_PREFIX}")
    return()
endif()
set(OSTREL_HOST_PATH "${CMAKE_INSTALL_PREFIX}/lib/ostrel/ostrel-browser-host")
set(OSTREL_CHROMIUM_EXTENSION "${ostrel_chromium_extension}")
set(OSTREL_EARLIER_CHROMIUM_EXTENSION "${ostrel_earlier_chromium_extension}")
set(OSTREL_FIREFOX_EXTENSION "${ostrel_firefox_extension}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/browser/chromium.json.in" ostrel_chromium)
file(READ "${CMAKE_CURRENT_LIST_DIR}/browser/firefox.json.in" ostrel_firefox)
string(CONFIGURE "${ostrel_chromium}" ostrel_chromium @ONLY)
string(CONFIGURE "${ostrel_firefox}" ostrel_firefox @ONLY)

set(ostrel_chromium_folder "/etc/chromium/native-messaging-hosts")
message(STATUS "Installing: $ENV{DESTDIR}${ostrel_chromium_folder}/${ostrel_manifest}")
file(WRITE "$ENV{DESTDIR}${ostrel_chromium_folder}/${ostrel_manifest}" "${ostrel_chromium}")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Installing: $ENV{DESTDIR}/usr/lib/mozilla/native-messaging-hosts/${ostrel_manifest}")
    file(WRITE "$ENV{DESTDIR}/usr/lib/mozilla/native-messaging-hosts/${ostrel_manifest}" "${ostrel_firefox}")

    # Debian's Chromium installs, in every profile at its next start, each extension named by a file
    # <id>.json in /usr/share/chromium/extensions, from the packed file given there, and removes it
    # when the file goes. The version must be the packed manifest's: a new one makes Chromium update.
    file(READ "${CMAKE_CURRENT_LIST_DIR}/../browser/extension/manifest.json" ostrel_extension_manifest)
    string(JSON ostrel_extension_version GET "${ostrel_extension_manifest}" version)
    set(ostrel_external "/usr/share/chromium/extensions/${ostrel_chromium_extension}.json")
    message(STATUS "Installing: $ENV{DESTDIR}${ostrel_external}")
    file(WRITE "$ENV{DESTDIR}${ostrel_external}"
        "{\n  \"external_crx\": \"/usr/share/ostrel/browser/ostrel.crx\",\n  \"external_version\": \"${ostrel_extension_version}\"\n}\n")
endif()
