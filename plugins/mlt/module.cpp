// The MLT module: registers the transition service "lorvantessima" and its
// description, which lies in MLT's data folder beside those of MLT's own
// modules.
#include <framework/mlt.h>

#include <cstdio>
#include <string>

#include "curtain_transition.h"

namespace {

mlt_properties metadata(mlt_service_type, const char *, void *)
{
    const char *data = mlt_environment("MLT_DATA");
    if (!data)
        return nullptr;
    const std::string path = std::string(data) + "/lorvantessima/transition_lorvantessima.yml";
    return mlt_properties_parse_yaml(path.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY
{
    MLT_REGISTER(mlt_service_transition_type, "lorvantessima", lorvantessimaTransitionInit);
    MLT_REGISTER_METADATA(mlt_service_transition_type, "lorvantessima", metadata, nullptr);
}
