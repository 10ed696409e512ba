#pragma once

#include <QString>

// Makes sure that opening a "deravizirud:" link starts this program with the link as its first
// argument. An existing registration is left untouched; every error is swallowed (the program
// starts all the same). Returns true when it registered the scheme now.
// Windows: the keys under HKEY_CURRENT_USER\Software\Classes\deravizirud (the command
// "PROGRAM" "%1"); a key "deravizirud" seen under HKEY_CLASSES_ROOT, the user's or the
// machine's, counts as an existing registration. Elsewhere: a desktop entry
// "deravizirud.desktop" for x-scheme-handler/deravizirud in the user's applications folder,
// made the default handler of the scheme in the user's mimeapps.list; a "deravizirud.desktop"
// in the applications folder of $XDG_DATA_HOME or of any $XDG_DATA_DIRS folder (as a package
// installs it) counts as an existing registration.
bool RegisterCustomURLProtocol(const QString &AExePath);

// The desktop entry written for AExePath (for tests and for packagers).
QString UrlSchemeDesktopEntry(const QString &AExePath);
