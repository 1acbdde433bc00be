/*
 * Stores a failure's text in the record's fixed array, keeping at most 511 bytes before the
 * terminator.
 */
#include "info_store.h"

#include <cstring>

void writeLastError(InfoStore &store, const char *message)
{
    size_t length = std::strlen(message);
    if (length > sizeof store.lastError - 1)
        length = sizeof store.lastError - 1;
    std::memcpy(store.lastError, message, length);
    store.lastError[length] = '\0';
}
