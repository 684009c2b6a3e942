#pragma once

#include <functional>

class TMainForm;

namespace vmc {

// The whole program: texts, application, window, event loop. `beforeShow` lets a benchmark watch the
// window the way the program really starts it.
int runProgram(int argc, char** argv, const std::function<void(TMainForm&)>& beforeShow = {});

}  // namespace vmc
