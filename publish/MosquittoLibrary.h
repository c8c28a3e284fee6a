// libmosquitto, loaded when the first publisher starts rather than linked into the logger: a run
// without --publish never maps it, nor the TLS libraries it brings with it. (The Windows build
// links its static library, which has no TLS.)
#pragma once

#include <string>

#include <mosquitto.h>

namespace qtxpublish {

// The library's functions the publisher calls, typed by the library's own declarations.
struct MosquittoCalls {
    decltype(&::mosquitto_lib_init) lib_init = nullptr;
    decltype(&::mosquitto_new) create = nullptr;
    decltype(&::mosquitto_destroy) destroy = nullptr;
    decltype(&::mosquitto_strerror) strerror = nullptr;
    decltype(&::mosquitto_connack_string) connack_string = nullptr;
    decltype(&::mosquitto_int_option) int_option = nullptr;
    decltype(&::mosquitto_max_inflight_messages_set) max_inflight_messages_set = nullptr;
    decltype(&::mosquitto_connect_callback_set) connect_callback_set = nullptr;
    decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
    decltype(&::mosquitto_publish_callback_set) publish_callback_set = nullptr;
    decltype(&::mosquitto_will_set) will_set = nullptr;
    decltype(&::mosquitto_username_pw_set) username_pw_set = nullptr;
    decltype(&::mosquitto_tls_set) tls_set = nullptr;
    decltype(&::mosquitto_tls_opts_set) tls_opts_set = nullptr;
    decltype(&::mosquitto_tls_insecure_set) tls_insecure_set = nullptr;
    decltype(&::mosquitto_connect_async) connect_async = nullptr;
    decltype(&::mosquitto_reconnect_async) reconnect_async = nullptr;
    decltype(&::mosquitto_publish) publish = nullptr;
    decltype(&::mosquitto_loop) loop = nullptr;
    decltype(&::mosquitto_disconnect) disconnect = nullptr;
    decltype(&::mosquitto_validate_utf8) validate_utf8 = nullptr;
};

// Loads the library once per process (QTX_MOSQUITTO_LIBRARY, found by the library search),
// binds its functions and initialises it. Null when it cannot be loaded or lacks a function,
// with the reason in `why`; every later call gives the same answer.
const MosquittoCalls *Mosquitto(std::string &why);

} // namespace qtxpublish
