// What a program takes from its system at start: its arguments and its standard streams.
#pragma once

#include <string>
#include <vector>

namespace qvtl::platform {

// The program's arguments, as the program's paths are: texts in the active code page. On Windows
// they come from the wide command line, and an argument that names an existing file outside the
// code page is given by its short (8.3) name, so that it still opens; on POSIX they are argv.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output and error pass bytes as they are: on Windows they are set to binary mode, so
// that a list written to standard output keeps its bytes and lines end as on other systems.
void UseBinaryStandardStreams();

// The cores this process may run on (its affinity, so `taskset` and job limits count), at least 1:
// how many threads work split into parts is worth running on.
unsigned UsableCores();

}  // namespace qvtl::platform
