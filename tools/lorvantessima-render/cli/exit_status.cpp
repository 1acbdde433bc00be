#include "cli/exit_status.h"

#include "commit/output_set.h"
#include "support/render_error.h"

FailureReport reportFailure(const std::exception &failure, int signal)
{
    if (dynamic_cast<const UsageError *>(&failure))
        return {2, std::string(failure.what()) + " (see --help)"};
    // The renames run with signals held: a partial commit is reported as
    // one, whatever came meanwhile.
    if (dynamic_cast<const PartialCommit *>(&failure))
        return {3, failure.what()};
    // Whatever broke off after a signal came, it was the signal.
    if (signal)
        return {128 + signal, "interrupted, nothing written"};
    return {1, failure.what()};
}
