/*
 * Gives the publisher one table of libmosquitto functions, filled once per process. Both forms of
 * Load walk the same function list: one takes the addresses of linked symbols, the other opens the
 * shared library and binds each name. Each calls lib_init once the table is complete. Mosquitto
 * runs Load on first use and afterwards hands out the stored table or the stored error.
 */
#include "MosquittoLibrary.h"

#include <memory>
#include <mutex>

#include "SharedLibrary.h"

namespace qtxpublish {

namespace {

// The outcome of Load. The library handle stays beside the table because the bound pointers lead
// into that library; when the functions are linked in, it stays null.
struct Loaded {
    std::unique_ptr<qtx::SharedLibrary> library;
    MosquittoCalls calls;
    std::string error; // empty: loaded and bound
};

// Each slot of MosquittoCalls with the library function that fills it.
#define QTX_MOSQUITTO_FUNCTIONS(X)                                                                     \
    X(lib_init, mosquitto_lib_init)                                                                    \
    X(create, mosquitto_new)                                                                           \
    X(destroy, mosquitto_destroy)                                                                      \
    X(strerror, mosquitto_strerror)                                                                    \
    X(connack_string, mosquitto_connack_string)                                                        \
    X(int_option, mosquitto_int_option)                                                                \
    X(max_inflight_messages_set, mosquitto_max_inflight_messages_set)                                  \
    X(connect_callback_set, mosquitto_connect_callback_set)                                            \
    X(disconnect_callback_set, mosquitto_disconnect_callback_set)                                      \
    X(publish_callback_set, mosquitto_publish_callback_set)                                            \
    X(will_set, mosquitto_will_set)                                                                    \
    X(username_pw_set, mosquitto_username_pw_set)                                                      \
    X(tls_set, mosquitto_tls_set)                                                                      \
    X(tls_opts_set, mosquitto_tls_opts_set)                                                            \
    X(tls_insecure_set, mosquitto_tls_insecure_set)                                                    \
    X(connect_async, mosquitto_connect_async)                                                          \
    X(reconnect_async, mosquitto_reconnect_async)                                                      \
    X(publish, mosquitto_publish)                                                                      \
    X(loop, mosquitto_loop)                                                                            \
    X(disconnect, mosquitto_disconnect)                                                                \
    X(validate_utf8, mosquitto_validate_utf8)

#ifdef QTX_MOSQUITTO_LINKED
// Linked in (the Windows build's static library, without TLS and so without OpenSSL): the same
// table, from the library's own symbols.
Loaded Load()
{
    Loaded loaded;
    MosquittoCalls &c = loaded.calls;
// For the create slot this expands to c.create = &::mosquitto_new;
#define QTX_TAKE(slot, name) c.slot = &::name;
    QTX_MOSQUITTO_FUNCTIONS(QTX_TAKE)
#undef QTX_TAKE
    c.lib_init();
    return loaded;
}
#else
Loaded Load()
{
    Loaded loaded;
    std::string why;
    loaded.library = qtx::OpenSharedLibrary(QTX_MOSQUITTO_LIBRARY, &why);
    if (!loaded.library) {
        loaded.error = "cannot load the MQTT library: " + why;
        return loaded;
    }
    MosquittoCalls &c = loaded.calls;
    const char *missing = nullptr;
    // Stops at the first name that cannot be bound: later calls do nothing, so the error names
    // that one function.
    const auto bind = [&](const char *name, auto &slot) {
        if (!missing && !qtx::BindFunction(loaded.library.get(), name, slot))
            missing = name;
    };
// #name turns the function's name into the string to look up, and c.slot gives the pointer type it
// is bound as.
#define QTX_BIND(slot, name) bind(#name, c.slot);
    QTX_MOSQUITTO_FUNCTIONS(QTX_BIND)
#undef QTX_BIND
    if (missing) {
        loaded.error = std::string("the MQTT library ") + QTX_MOSQUITTO_LIBRARY + " lacks " + missing;
        return loaded;
    }
    // Comes after the check for missing names, since lib_init is itself a bound slot and would be
    // null if its lookup had failed.
    c.lib_init();
    return loaded;
}
#endif

} // namespace

const MosquittoCalls *Mosquitto(std::string &why)
{
    static std::once_flag once;
    static Loaded loaded;
    // Threads that arrive during the first load wait here until it is done. A failed load returns
    // normally with its error set, so it counts as done and is not tried again.
    std::call_once(once, [] { loaded = Load(); });
    // `why` is written only on failure; on success the caller's text stays as it was.
    if (!loaded.error.empty()) {
        why = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

} // namespace qtxpublish
