// The decoder built as C++, as firmware written in C++ builds it.
#include "reply_decoder.c"
