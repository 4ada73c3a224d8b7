# Read by cpack itself: the run-time packages scripts/package found for the QML imports and the display plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "$ENV{MURMEX_RUNTIME_DEPENDS}")
