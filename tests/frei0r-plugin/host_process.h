// The hosts (melt, gst-launch-1.0, gst-inspect-1.0) run as child processes
// that see only the build's plugin, and a folder for their files.
#ifndef LORVANTESSIMA_TEST_FREI0R_HOST_PROCESS_H
#define LORVANTESSIMA_TEST_FREI0R_HOST_PROCESS_H

#include <string>
#include <vector>

#include "support/scratch_folder.h"

struct HostRun {
    int exitCode = -1;   // 128 + signal when killed
    std::string output;  // standard output and error, interleaved
};

// Runs argv[0] from the search path with FREI0R_PATH naming the build's
// plugin folder alone, so that the plugin found is the one under test,
// GStreamer's registry in the build tree and MLT's slice count fixed at
// three: bands are cut and run concurrently on any machine. A host still
// running after five minutes is killed (exit code 128 + SIGKILL).
HostRun runHost(const std::vector<std::string> &argv);

#endif
