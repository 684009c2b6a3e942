#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Process.h"

namespace vmc::test {

// The start must fail with this error number and the exact message; the message stops at a NUL, as a
// C string does.
inline void expectStartFailure(const platform::EncoderCall& call, int errorCode) {
    try {
        platform::EncoderProcess::start(call).wait();
        ADD_FAILURE() << "started";
    } catch (const platform::StartFailure& e) {
        EXPECT_EQ(e.errorCode(), errorCode);
        const std::string message =
            "Failed to execute \"" + call.commandLine + "\", error code: " + std::to_string(errorCode);
        EXPECT_EQ(std::string(e.what()), message.substr(0, message.find('\0')));
    }
}

}  // namespace vmc::test
