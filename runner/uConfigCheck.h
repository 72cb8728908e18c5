#pragma once

// The runner's configuration check (--check): reads the settings the link modules read at a run and
// connects every registered ERP database, without sending anything to a service. An operator sees
// at once whether an installation is ready.

namespace corvane {

// Prints what it found to standard output; returns 0 when everything is in order, 1 when a setting
// is missing or a database cannot be reached, 2 when the installation kind is not set up.
int RunConfigCheck();
// The same as a mode of the runner's command line, which has been applied already.
inline int RunConfigCheck(int, char**) {
    return RunConfigCheck();
}

} // namespace corvane
