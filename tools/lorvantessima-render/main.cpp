// lorvantessima-render: the curtain transition from one picture or clip to
// another, as PNG frames, a contact sheet or a video.

#include <cstdio>
#include <exception>
#include <string>

#include "cli/options.h"
#include "cli/exit_status.h"
#include "job/render_job.h"
#include "support/descriptor_limit.h"
#include "support/interruption.h"
#include "support/library_messages.h"
#include "support/render_error.h"

namespace {

constexpr const char *kProgram = "lorvantessima-render";

// An error is one line, whatever the names and texts it quotes.
int reportError(const std::exception &failure)
{
    const FailureReport report = reportFailure(failure, interruptionSignal());
    std::fprintf(stderr, "%s: %s\n", kProgram, printable(report.message).c_str());
    return report.status;
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError &e) {
        return reportError(e);
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("lorvantessima-render " LORVANTESSIMA_VERSION);
        return 0;
    }
    // An edit holds every input's file open: as many as the hard limit allows.
    raiseDescriptorLimit();
    showLibraryMessages(options.verbose);
    catchInterruptions();

    try {
        RenderJob job(options);
        job.run();
        return 0;
    } catch (const std::exception &e) {
        return reportError(e);
    }
}
