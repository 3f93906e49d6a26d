// The X display helpers moved to support/xvfb.h; this name stays for the tests that include it.
#pragma once
#include "support/xvfb.h"
