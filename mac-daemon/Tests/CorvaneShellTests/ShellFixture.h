#pragma once
// The shell tests take the shared offscreen fixture under their own name.
#include "CorvaneQtBase/OffscreenFixture.h"

namespace corvane {
namespace shelltest = qttest;
}
