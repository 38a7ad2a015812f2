// Leak reports from system libraries that a Qt program loads (fontconfig,
// glib, dbus) are not ours; every test program carries these suppressions so
// that a test run directly, without the test script, judges the same way.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6\n"
         "leak:libglib\n"
         "leak:libdbus\n"
         "leak:libX11\n"
         "leak:libxcb\n"
         "leak:libxkbcommon\n";
}
