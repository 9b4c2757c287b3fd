#pragma once
// The start-up and exit services of the program itself: the backend bridge, the local model server
// and the local speech server behind the hooks of LifecycleServices, every process started through
// the bridge host's launcher.

#include "shell/app.hpp"

namespace shell {

LifecycleServices program_services();

}  // namespace shell
