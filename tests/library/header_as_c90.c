/* The public header compiles as strict C90 (and, through the tests, as C++). */
#include "lorvantessima.h"

int32_t (MFILTER_CALL *const header_check_entry)(InfoStore *) = mfilter_open;
