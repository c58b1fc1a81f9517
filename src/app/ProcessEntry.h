#pragma once

// The life of the process: start-up, the message loop, the save at the end and the exit
// clean-up. Returns the exit code (always 0).

namespace fl {

int runFernlatch(int argc, char** argv);

}  // namespace fl
