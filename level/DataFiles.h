#pragma once
// Where the programs find the files they only read (the known-values file): the start
// directory first, so a file put there still wins, then beside the program (in a build tree),
// then the data directory of the install the running program belongs to. Files the programs
// write stay in the start directory.

#include <string>
#include <vector>

namespace korvex {

// The running program's own file (/proc/self/exe, links resolved), or empty.
std::string ExecutablePath();

// The data directory of an install, relative to the program's directory: bin/korvex gives
// share/korvex beside bin/. Empty for an empty path.
std::string InstalledDataDirectory(const std::string& executablePath);

// The first directory of dirs holding a file called name; when none does, the name inside the
// first directory, so a report names the place a user would expect. Empty directories are
// skipped.
std::string FindDataFile(const std::string& name, const std::vector<std::string>& dirs);

// The directory the program's file lies in; empty without a "/".
std::string ProgramDirectory(const std::string& executablePath);

// FindDataFile over the start directory, the running program's own directory (a build tree keeps
// the data files beside the programs) and its installed data directory.
std::string DataFile(const std::string& name);

}  // namespace korvex
