/* The shape header compiles as C99 with every warning, used or not. */
#include "lorvantessima_shape.h"

int lorvantessima_shape_header_compiles(void)
{
    return 0;
}
