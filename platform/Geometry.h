#pragma once
// The geometry values live in the core library; the platform's interfaces take them from there.
#include "CorvaneCore/Geometry.h"
