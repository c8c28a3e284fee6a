/*
 * Failures reach a C caller as a return code plus a text, kept in the board's handle or, where no
 * handle exists, in one string per thread.
 */
#include <cstdlib>
#include <cstring>

#include "Handles.h"

namespace qtxcapi {

int Fail(std::string &out, int code, const std::string &message)
{
    out = message;
    return code;
}

std::string &ThreadError()
{
    thread_local std::string error;
    return error;
}

int HandOut(const std::string &text, char **out, size_t *length)
{
    if (!out)
        return QTX4720_ERROR_ARGUMENT;
    *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (!*out)
        return QTX4720_ERROR_MEMORY;
    // The extra byte is the terminator: "abc" takes 4 bytes here while `*length` becomes 3.
    std::memcpy(*out, text.c_str(), text.size() + 1);
    if (length)
        *length = text.size();
    return QTX4720_OK;
}

} // namespace qtxcapi

extern "C" {

unsigned int qtx4720_version(void)
{
    return QTX4720_VERSION;
}

const char *qtx4720_error(const qtx4720_board *board)
{
    // The pointer refers to the stored string itself, so it holds only until that string next
    // changes or its owner goes.
    return board ? board->error.c_str() : qtxcapi::ThreadError().c_str();
}

void qtx4720_free(void *text)
{
    std::free(text);
}

} // extern "C"
