/* A frei0r host at its smallest: loads the plugin named on the command
 * line, mixes two plain 64 x 16 pictures halfway and at the end, and prints
 * how many columns of the middle row show the second picture. Built for
 * each architecture whose plugin package is tested (run under qemu for
 * arm64), it checks that the plugin loads with the installed library. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include <frei0r.h>

enum { WIDTH = 64, HEIGHT = 16 };

typedef int (*init_fn)(void);
typedef f0r_instance_t (*construct_fn)(unsigned, unsigned);
typedef void (*destruct_fn)(f0r_instance_t);
typedef void (*set_param_fn)(f0r_instance_t, f0r_param_t, int);
typedef void (*update2_fn)(f0r_instance_t, double, const uint32_t *, const uint32_t *,
                           const uint32_t *, uint32_t *);

static int uncovered(const uint32_t *frame, uint32_t background)
{
    int count = 0;
    for (int x = 0; x < WIDTH; ++x)
        count += frame[(HEIGHT / 2) * WIDTH + x] == background;
    return count;
}

int main(int argc, char **argv)
{
    static uint32_t curtains[WIDTH * HEIGHT], background[WIDTH * HEIGHT], out[WIDTH * HEIGHT];
    if (argc != 2) {
        fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
    void *plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    init_fn init = (init_fn)dlsym(plugin, "f0r_init");
    construct_fn construct = (construct_fn)dlsym(plugin, "f0r_construct");
    destruct_fn destruct = (destruct_fn)dlsym(plugin, "f0r_destruct");
    set_param_fn set_param = (set_param_fn)dlsym(plugin, "f0r_set_param_value");
    update2_fn update2 = (update2_fn)dlsym(plugin, "f0r_update2");
    if (!init || !construct || !destruct || !set_param || !update2 || !init()) {
        fprintf(stderr, "%s: not a frei0r plugin that initialises\n", argv[1]);
        return 1;
    }
    /* Bytes R, G, B, A in memory, as RGBA8888 lays them out. */
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        ((uint8_t *)&curtains[i])[0] = (uint8_t)(4 * (i % WIDTH));
        ((uint8_t *)&curtains[i])[3] = 255;
        ((uint8_t *)&background[i])[0] = 40;
        ((uint8_t *)&background[i])[1] = 90;
        ((uint8_t *)&background[i])[2] = 200;
        ((uint8_t *)&background[i])[3] = 255;
    }
    f0r_instance_t mixer = construct(WIDTH, HEIGHT);
    if (!mixer) {
        fprintf(stderr, "f0r_construct(%d, %d) failed\n", WIDTH, HEIGHT);
        return 1;
    }
    const double progress[] = {0.0, 0.5, 1.0};
    for (int k = 0; k < 3; ++k) {
        f0r_param_double value = progress[k];
        set_param(mixer, &value, 0);
        update2(mixer, progress[k], curtains, background, NULL, out);
        printf("progress %.2f: %d of %d columns show input 2\n", progress[k],
               uncovered(out, background[0]), WIDTH);
    }
    destruct(mixer);
    dlclose(plugin);
    return 0;
}
