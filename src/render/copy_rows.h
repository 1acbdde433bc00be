// The background of a frame: input 1 copied row by row.
#ifndef LORVANTESSIMA_COPY_ROWS_H
#define LORVANTESSIMA_COPY_ROWS_H

#include "curtain_job.h"

// One block copy of width x 4 bytes per row, from rows backgroundStride
// bytes apart into the packed frame.
void copyRows(const CurtainJob &job);

#endif
