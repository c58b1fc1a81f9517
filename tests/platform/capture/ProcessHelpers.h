#pragma once

// Child processes for the access tests. Each is ended by its own id.

#include <sys/types.h>

#include <string>
#include <vector>

namespace fl::test {

struct ProcessResult {
    int exitCode = -1;
    std::string output;  // standard output
};

// Runs the program (searched in PATH) to its end and collects its standard output.
ProcessResult runProcess(const std::vector<std::string>& argv);

// Starts "sleep 60" and returns its id; stopProcess ends it.
pid_t startSleeper();
void stopProcess(pid_t pid);

bool programExists(const std::string& name);

}  // namespace fl::test
