#pragma once

#include <QString>

// Makes sure that opening a "deravizirud:" link starts this program with the link as its first
// argument. An existing registration is left untouched; every error is swallowed (the program
// starts all the same). Returns true when it registered the scheme now.
// Windows: the keys under HKEY_CLASSES_ROOT. Elsewhere: a desktop entry
// "deravizirud.desktop" for x-scheme-handler/deravizirud in the user's applications folder,
// made the default handler of the scheme in the user's mimeapps.list.
bool RegisterCustomURLProtocol(const QString &AExePath);

// The desktop entry written for AExePath (for tests and for packagers).
QString UrlSchemeDesktopEntry(const QString &AExePath);
