// Ctrl-C and friends: the first one asks the render to stop, so that it
// unwinds and leaves no partial output; a second one ends the process.
#ifndef LORVANTESSIMA_RENDER_INTERRUPTION_H
#define LORVANTESSIMA_RENDER_INTERRUPTION_H

// SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGUSR2 stop the render, each unless
// it was ignored when the tool started (nohup's SIGHUP stays ignored).
// SIGPIPE and SIGXFSZ are ignored: a write they would end fails with an
// error instead, and the render unwinds like any other failure.
void catchInterruptions();
// Throws once an interruption has come.
void stopIfInterrupted();
// The signal that came, or 0.
int interruptionSignal();
// For FFmpeg's AVIOInterruptCB: nonzero once an interruption has come, so
// that a blocked read or write gives up.
int interruptRequested(void *);

#endif
