// What FFmpeg and its encoders print of their own: nothing on standard
// error without --verbose, so that the tool's one line is all there is.
#ifndef LORVANTESSIMA_RENDER_LIBRARY_MESSAGES_H
#define LORVANTESSIMA_RENDER_LIBRARY_MESSAGES_H

// Sets FFmpeg's log level for the rest of the run.
void showLibraryMessages(bool verbose);
// --verbose was given: the tool's own notes (what the memory budget
// lowered) come with FFmpeg's messages.
bool libraryMessagesShown();

// While one lives, standard error (the descriptor) goes nowhere unless
// --verbose was given: for encoders that write to it directly (x264's
// allocation failures), around calls into them on the driving thread.
class LibraryOutputMuted {
public:
    LibraryOutputMuted();
    ~LibraryOutputMuted();
    LibraryOutputMuted(const LibraryOutputMuted &) = delete;
    LibraryOutputMuted &operator=(const LibraryOutputMuted &) = delete;

private:
    int saved_ = -1;
};

// While one lives, FFmpeg's messages from this thread are dropped, even
// with --verbose: for a scan that hands FFmpeg bytes it never read.
class LibraryMessagesMuted {
public:
    LibraryMessagesMuted();
    ~LibraryMessagesMuted();
    LibraryMessagesMuted(const LibraryMessagesMuted &) = delete;
    LibraryMessagesMuted &operator=(const LibraryMessagesMuted &) = delete;
};

#endif
