#pragma once
// The start-up and exit services of the program itself: the backend bridge, the local model server
// and the local speech server behind the hooks of LifecycleServices, every process started through
// the bridge host's launcher. The backend is started and stopped through its owner, which the
// program makes once.

#include <memory>

#include "bridge/backend_life.hpp"
#include "shell/app.hpp"

namespace shell {

LifecycleServices program_services(std::shared_ptr<bridge::BackendLife> backend);

}  // namespace shell
