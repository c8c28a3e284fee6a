#include "MosquittoLibrary.h"

#include <memory>
#include <mutex>

#include "SharedLibrary.h"

namespace qtxpublish {

namespace {

struct Loaded {
    std::unique_ptr<qtx::SharedLibrary> library;
    MosquittoCalls calls;
    std::string error; // empty: loaded and bound
};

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
    const auto bind = [&](const char *name, auto &slot) {
        if (!missing && !qtx::BindFunction(loaded.library.get(), name, slot))
            missing = name;
    };
    bind("mosquitto_lib_init", c.lib_init);
    bind("mosquitto_new", c.create);
    bind("mosquitto_destroy", c.destroy);
    bind("mosquitto_strerror", c.strerror);
    bind("mosquitto_connack_string", c.connack_string);
    bind("mosquitto_int_option", c.int_option);
    bind("mosquitto_max_inflight_messages_set", c.max_inflight_messages_set);
    bind("mosquitto_connect_callback_set", c.connect_callback_set);
    bind("mosquitto_disconnect_callback_set", c.disconnect_callback_set);
    bind("mosquitto_publish_callback_set", c.publish_callback_set);
    bind("mosquitto_will_set", c.will_set);
    bind("mosquitto_username_pw_set", c.username_pw_set);
    bind("mosquitto_tls_set", c.tls_set);
    bind("mosquitto_tls_opts_set", c.tls_opts_set);
    bind("mosquitto_tls_insecure_set", c.tls_insecure_set);
    bind("mosquitto_connect_async", c.connect_async);
    bind("mosquitto_reconnect_async", c.reconnect_async);
    bind("mosquitto_publish", c.publish);
    bind("mosquitto_loop", c.loop);
    bind("mosquitto_disconnect", c.disconnect);
    bind("mosquitto_validate_utf8", c.validate_utf8);
    if (missing) {
        loaded.error = std::string("the MQTT library ") + QTX_MOSQUITTO_LIBRARY + " lacks " + missing;
        return loaded;
    }
    c.lib_init();
    return loaded;
}

} // namespace

const MosquittoCalls *Mosquitto(std::string &why)
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.error.empty()) {
        why = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

} // namespace qtxpublish
