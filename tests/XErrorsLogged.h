#pragma once

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <iostream>

// Hosted editors ask Xvfb for what it lacks; Xlib's own handler would end the
// test program for that, so the errors are logged instead. Include this in one
// source file of a test program that opens windows.
namespace testing_support
{
inline int logXError (Display*, XErrorEvent* error)
{
    std::cerr << "X error " << (int) error->error_code << " (request " << (int) error->request_code << ")" << std::endl;
    return 0;
}

struct XErrorsLogged final : ::testing::Environment
{
    void SetUp() override { XSetErrorHandler (logXError); }
};

inline const auto* const xErrorsLogged = ::testing::AddGlobalTestEnvironment (new XErrorsLogged());
} // namespace testing_support
