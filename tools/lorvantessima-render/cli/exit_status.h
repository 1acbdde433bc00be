// How a render that failed ends: the line the tool prints and its exit
// status, as --help and the manual promise them: 1, nothing written and
// every old file as it was; 2, a bad command line; 3, old files that could
// not be put back; 128 + N, stopped by signal N with nothing written.
#ifndef LORVANTESSIMA_RENDER_EXIT_STATUS_H
#define LORVANTESSIMA_RENDER_EXIT_STATUS_H

#include <exception>
#include <string>

struct FailureReport {
    int status;
    std::string message;  // without the program's name
};

// `failure` ended the render; `signal` is the interruption that came
// before it, or 0.
FailureReport reportFailure(const std::exception &failure, int signal);

#endif
