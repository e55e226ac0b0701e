# Read by CPack once per package it makes: what differs between the Debian package and the
# portable archive.
if(CPACK_GENERATOR STREQUAL "TGZ")
    # One folder "Ostrel" holding the same layout as /usr, without the system-wide browser files.
    set(CPACK_PACKAGE_FILE_NAME "ostrel-${CPACK_PACKAGE_VERSION}-portable")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_PACKAGING_INSTALL_PREFIX "/Ostrel")
    # Nothing of the archive is written at install time: a plain staging prefix.
    set(CPACK_SET_DESTDIR OFF)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENTS_ALL application)
    # The package's kind, which the program reads to say how it is updated (install-kind,
    # packaging/CMakeLists.txt).
    set(ENV{OSTREL_CPACK_INSTALL_KIND} "portable")
elseif(CPACK_GENERATOR STREQUAL "DEB")
    # Installed at /usr under the staging DESTDIR, so the install-time files name /usr.
    set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
    set(CPACK_INSTALL_PREFIX "/usr")
    set(ENV{OSTREL_CPACK_INSTALL_KIND} "debian")
endif()
