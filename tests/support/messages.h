// The library's error texts, as a host reads them back.
#ifndef LORVANTESSIMA_TEST_MESSAGES_H
#define LORVANTESSIMA_TEST_MESSAGES_H

// callsByName in import_client.c spells this text out for itself instead of including this header,
// so a change here has to be made there too.
inline constexpr char kIndexMessage[] = "lorvantessima: index can only be 0 or 1 for this filter";
inline constexpr char kDimensionsMessage[] =
    "lorvantessima: input image has other dimensions than previous settings";
inline constexpr char kNullImageMessage[] = "lorvantessima: input image is NULL";
inline constexpr char kOpenMessage[] =
    "lorvantessima: image width and height have not been set before open";
inline constexpr char kNegativeSizeMessage[] = "lorvantessima: image width or height is negative";
// This text has no "lorvantessima: " in front, unlike the others here, so a comparison that puts
// that prefix before every message would not match it.
inline constexpr char kPictureMessage[] = "input picture has not been set";
inline constexpr char kTooLargeMessage[] =
    "lorvantessima: frame size does not fit in memory or in a 32-bit frame stride";
inline constexpr char kNoMemoryMessage[] = "lorvantessima: frame buffer could not be allocated";
inline constexpr char kBufferTooSmallMessage[] =
    "lorvantessima: frame buffer is smaller than width x height: close and open again";

#endif
