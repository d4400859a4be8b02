#include "app/setup.h"

namespace app {

void register_stores(AppHandle& app) {
}

void app_setup(AppHandle& app) {
}

}  // namespace app
