#pragma once
// The start-up and exit services of the program itself: the backend bridge, the local model server
// and the local speech server behind the hooks of LifecycleServices, every process started through
// the bridge host's launcher. The backend is started and stopped through its owner (null: one over
// the process's own backend).

#include <memory>

#include "bridge/backend_life.hpp"
#include "shell/app.hpp"

namespace shell {

LifecycleServices program_services(std::shared_ptr<bridge::BackendLife> backend = nullptr);

}  // namespace shell
