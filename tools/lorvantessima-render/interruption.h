// Ctrl-C and friends: the first one asks the render to stop, so that it
// unwinds and leaves no partial output; a second one ends the process.
#ifndef LORVANTESSIMA_RENDER_INTERRUPTION_H
#define LORVANTESSIMA_RENDER_INTERRUPTION_H

void catchInterruptions();
// Throws once an interruption has come.
void stopIfInterrupted();
// The signal that came, or 0.
int interruptionSignal();

#endif
