/* The C host that bench/python_frame_time.py measures the extension
 * against: THREADS threads, each with an instance of its own over two noise
 * pictures, compose FRAMES frames at times spread over [0, 1) and, in mode
 * "copy", copy each into a buffer of the host's (as a host that hands
 * frames on does, and as frame(t, out=) does); in mode "read" the frame
 * stays in the library's buffer. Prints the wall time of the whole run in
 * seconds, setup excluded.
 *
 *   python_frame_host WIDTH HEIGHT FRAMES THREADS copy|read
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "lorvantessima.h"

typedef struct {
    int width, height, frames, copy;
    uint8_t *pictures[2], *out;
    InfoStore *filter;
    pthread_barrier_t *start;
    int failed;
} Job;

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static void prepare(Job *job, unsigned seed)
{
    const size_t bytes = (size_t)job->width * job->height * 4;
    char text[32];
    for (int i = 0; i < 2; ++i) {
        job->pictures[i] = malloc(bytes);
        for (size_t k = 0; k < bytes; ++k) {
            seed = seed * 1664525u + 1013904223u;
            job->pictures[i][k] = (uint8_t)(seed >> 24);
        }
    }
    job->out = malloc(bytes);
    memset(job->out, 0, bytes);
    mfilter_initInfoStore(&job->filter);
    snprintf(text, sizeof text, "%d", job->width);
    mfilter_setParam(job->filter, "width", text);
    snprintf(text, sizeof text, "%d", job->height);
    mfilter_setParam(job->filter, "height", text);
    mfilter_setParam(job->filter, "duration", "1");
    for (int i = 0; i < 2; ++i)
        mfilter_setInputImage(job->filter, i, 0, 0, job->width, job->height, job->pictures[i], job->width * 4);
    job->failed = mfilter_open(job->filter) != MFILTER_OK;
}

static void *run(void *arg)
{
    Job *job = arg;
    pthread_barrier_wait(job->start);
    for (int k = 0; k < job->frames && !job->failed; ++k) {
        const uint8_t *frame;
        int32_t stride;
        if (mfilter_beginReadFrame(job->filter, (double)k / job->frames, &frame, &stride) != MFILTER_OK) {
            job->failed = 1;
            break;
        }
        if (job->copy)
            memcpy(job->out, frame, (size_t)stride * job->height);
        mfilter_endReadFrame(job->filter);
        mfilter_nextFrame(job->filter);
    }
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT FRAMES THREADS copy|read\n", argv[0]);
        return 2;
    }
    const int threads = atoi(argv[4]);
    Job *jobs = calloc((size_t)threads, sizeof *jobs);
    pthread_t *ids = calloc((size_t)threads, sizeof *ids);
    pthread_barrier_t start;
    pthread_barrier_init(&start, NULL, (unsigned)threads + 1);
    for (int t = 0; t < threads; ++t) {
        jobs[t] = (Job){atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), strcmp(argv[5], "copy") == 0};
        jobs[t].start = &start;
        prepare(&jobs[t], 12345u + (unsigned)t);
        pthread_create(&ids[t], NULL, run, &jobs[t]);
    }
    pthread_barrier_wait(&start);
    const double begin = now();
    int failed = 0;
    for (int t = 0; t < threads; ++t) {
        pthread_join(ids[t], NULL);
        failed |= jobs[t].failed;
    }
    const double seconds = now() - begin;
    if (failed) {
        fprintf(stderr, "a frame failed: %s\n", mfilter_getLastError(jobs[0].filter));
        return 1;
    }
    printf("%.6f\n", seconds);
    for (int t = 0; t < threads; ++t) {
        mfilter_releaseInfoStore(jobs[t].filter);
        free(jobs[t].pictures[0]);
        free(jobs[t].pictures[1]);
        free(jobs[t].out);
    }
    free(jobs);
    free(ids);
    return 0;
}
