// The one copy of the nlohmann::json classes that json_instances.h declares.
#define TAVRIK_JSON_INSTANTIATE
#include "json_instances.h"
