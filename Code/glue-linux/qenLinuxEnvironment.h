// What the Linux adapter reads from the user's environment: the user-interface language from
// the locale variables, the per-user data and cache directories of the XDG base-directory
// convention, created private to the user, and the resource packages of the data folder.
#pragma once

#include "core/types/qenString.h"

namespace qen {

class ResourceLocator;

// The language code of a locale name such as "de_DE.UTF-8" or "fil_PH": its leading two or
// three ASCII letters, lower-cased. "C", "POSIX", an empty or null name, and any name that does
// not start with such a code give "en".
String languageFromLocale(const char* locale);

// The language of the first non-empty value of LC_ALL, LC_MESSAGES and LANG, in that order (the
// precedence the C library gives them); "en" when all are empty or unset.
String languageFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang);

// The base directory an XDG variable names when its value is an absolute path; otherwise (unset,
// empty or relative, which the convention says to ignore) `home` + "/" + `defaultBelowHome`.
// Empty when neither gives a path.
String xdgBaseDirectory(const char* xdgValue, const char* home, const char* defaultBelowHome);

// The user's home directory: HOME when set and not empty, else the password database's entry
// for the current user; empty when neither has one.
String homeDirectory();

// Creates the directory and any missing parents with mode 0700 and makes sure the directory
// itself is a directory that only its owner may enter (an existing one with wider permissions
// is narrowed to 0700). False, with an error line, when that cannot be done.
bool createPrivateDirectory(const char* path);

// Whether the path is a directory of the user's own (not a link to one) that neither the group
// nor others may write: what the client reads its data folder's settings from. `why` says
// otherwise; a path that does not exist gives false with `why` empty.
bool isUserOwnedDirectory(const char* path, String& why);

// Adds the resource packages (res-* with their resources.ini) of the data folder's "resources"
// folder to the locator: when that folder and each package are the user's own and writable by
// no one else (isUserOwnedDirectory). Anything refused is named in a warning; a folder that does
// not exist is passed over in silence. A package of higher priority than the built-in ones
// replaces their texts: so the demo hospital's address and the manual's reach the client
// without a rebuild.
void addUserResourcePackages(ResourceLocator& locator, const String& applicationDirectory);

} // namespace qen
